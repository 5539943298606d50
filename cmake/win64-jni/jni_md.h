/* Machine-dependent JNI definitions for 64-bit Windows (MinGW-w64), read by the JDK's jni.h in
   the Windows cross build. The JDK on the build machine only carries the Linux variant. The
   types have the sizes the JVM expects on Windows x64: jint 32 bits, jlong 64 bits. */
#ifndef FSN_WIN64_JNI_MD_H
#define FSN_WIN64_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
