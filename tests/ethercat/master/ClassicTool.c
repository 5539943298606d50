/* A program written in C against the classic interface only, the way the usual small tools use
 * it: it lists the devices with their SII details, walks the segment to OP and exchanges process
 * data, lists a device's object dictionary, reads a string object, dumps an EEPROM and reads the
 * error list. It runs the simulator program on veth1 of the private pair made by
 * scripts/netns-run and talks to it on veth0; without that pair it exits 77 (skipped).
 * Every check that fails is printed and makes the exit status 1. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ethercat/master/ethercat.h"

static int failures = 0;

/* Counts a failed condition and keeps going instead of aborting, so one run reports every failure;
   main turns a nonzero count into exit status 1. The do/while(0) lets a CHECK stand as a single
   statement after an if. */
#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* The process image, object list and entry list sit at file scope rather than on the stack;
   ec_config_map, ec_readODlist and ec_readOE fill them in place. */
static char IOmap[EC_IOMAPSIZE];
static ec_ODlistt ODlist;
static ec_OElistt OElist;

/* Mailbox transfers cross to another process on a shared machine: one whose frames came too
 * late is asked again, as a tool's user would. */
#define ATTEMPTS 5

/* Walks positions 1 to ec_slavecount. Each device must have its configured address at
   EC_NODEOFFSET plus its position, so device 2 expects EC_NODEOFFSET + 2. */
static void print_device_table(void)
{
    int i;
    for (i = 1; i <= ec_slavecount; i++) {
        ec_eepromSMt sm;
        ec_eepromFMMUt fmmu;
        char str[EC_MAXNAME + 1];
        uint16 n;
        printf("Slave:%d\n Name:%s\n Output size: %dbits\n Input size: %dbits\n State: %d\n"
               " Delay: %d[ns]\n Has DC: %d\n",
               i, ec_slave[i].name, ec_slave[i].Obits, ec_slave[i].Ibits, ec_slave[i].state,
               ec_slave[i].pdelay, ec_slave[i].hasdc);
        printf(" Man: %8.8x ID: %8.8x Rev: %8.8x\n", (unsigned)ec_slave[i].eep_man,
               (unsigned)ec_slave[i].eep_id, (unsigned)ec_slave[i].eep_rev);
        printf(" Configured address: %4.4x\n", ec_slave[i].configadr);
        CHECK(ec_slave[i].configadr == EC_NODEOFFSET + i);
        CHECK(ec_slave[i].eep_man != 0);

        /* The SII as the tools walk it. */
        CHECK(ec_siifind((uint16)i, ECT_SII_GENERAL) > 0);
        /* ECT_SII_MANUF is used as a word address; doubling it gives the byte address, whose byte
           must equal the low byte of the manufacturer id already in ec_slave. */
        CHECK(ec_siigetbyte((uint16)i, ECT_SII_MANUF * 2) == (ec_slave[i].eep_man & 0xFF));
        /* ec_siiSM returns the count n and fills the first entry; ec_siiSMnext fetches entry k.
           With n = 2, SM0 prints, k becomes 1 and next succeeds, SM1 prints, k becomes 2 and next
           fails, so k == n. */
        n = ec_siiSM((uint16)i, &sm);
        if (n > 0) {
            uint16 k = 0;
            do {
                printf(" SM%d A:%4.4x L:%4d F:%2.2x%2.2x%2.2x%2.2x\n", k, sm.PhStart, sm.Plength, sm.Creg,
                       sm.Sreg, sm.Activate, sm.PDIctrl);
                ++k;
            } while (ec_siiSMnext((uint16)i, &sm, k));
            CHECK(k == n);
        }
        if (ec_siiFMMU((uint16)i, &fmmu) > 0)
            printf(" FMMU functions %d %d %d %d\n", fmmu.FMMU0, fmmu.FMMU1, fmmu.FMMU2, fmmu.FMMU3);
        /* The name in the table is the SII string of the General category's name index. */
        {
            int16 general = ec_siifind((uint16)i, ECT_SII_GENERAL);
            /* The byte read at general + 5 is taken as the string index; ec_siistring turns it
               into text that must match the name the master stored. */
            uint8 nameIndex = ec_siigetbyte((uint16)i, (uint16)(general + 2 + 3));
            ec_siistring(str, (uint16)i, nameIndex);
            printf(" SII name: %s\n", str);
            CHECK(strcmp(str, ec_slave[i].name) == 0);
        }
        /* Only devices whose mailbox protocols include CoE print their CoE details byte. */
        if (ec_slave[i].mbx_proto & ECT_MBXPROT_COE) printf(" CoE details: %2.2x\n", ec_slave[i].CoEdetails);
    }
}

/* Returns 1 only when the group reached OP. A 0 skips the loop-back and raw-datagram checks, and
   main then skips the return to INIT. The map and DC setup come first, so SYNC0 is configured
   before SAFE-OP is requested. */
static int to_operational(void)
{
    int attempt, i, expectedWKC, wkc = 0, good = 0;
    int size = ec_config_map(&IOmap);
    printf("Process image: %d bytes\n", size);
    CHECK(size > 0);
    ec_configdc();
    /* SYNC0 every millisecond on the first device, as the DC examples set it up in SAFE-OP. */
    if (ec_slave[1].hasdc) {
        uint8 activation = 0;
        ec_dcsync0(1, TRUE, 1000000, 0);
        CHECK(ec_slave[1].DCactive && ec_slave[1].DCcycle == 1000000);
        /* A working counter of 1 means the one device addressed by its station address answered
           the read of the activation register. */
        CHECK(ec_FPRD(ec_slave[1].configadr, ECT_REG_DCSYNCACT, 1, &activation, EC_TIMEOUTRET3) == 1);
        CHECK(activation == 0x03);
    }
    /* Position 0 addresses all devices: the request for SAFE-OP is written only if they are not
       already there. */
    if (ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE) != EC_STATE_SAFE_OP) {
        ec_slave[0].state = EC_STATE_SAFE_OP;
        ec_writestate(0);
    }
    CHECK(ec_statecheck(0, EC_STATE_SAFE_OP, EC_TIMEOUTSTATE) == EC_STATE_SAFE_OP);
    /* Each output-carrying datagram is counted twice, because a writing device adds 2 to the
       working counter. For example outputsWKC 2 and inputsWKC 1 give 2*2+1 = 5. */
    expectedWKC = (ec_group[0].outputsWKC * 2) + ec_group[0].inputsWKC;
    printf("Calculated workcounter %d\n", expectedWKC);
    ec_slave[0].state = EC_STATE_OPERATIONAL;
    /* One process-data cycle runs before the OP request, so the devices have received outputs when
       asked to change state. */
    ec_send_processdata();
    ec_receive_processdata(EC_TIMEOUTRET);
    ec_writestate(0);
    /* At most 400 rounds, each waiting up to 50 ms for OP, with the request written again on every
       50th round (attempts 49, 99, and so on). */
    for (attempt = 0; attempt < 400; ++attempt) {
        ec_send_processdata();
        ec_receive_processdata(EC_TIMEOUTRET);
        if (ec_statecheck(0, EC_STATE_OPERATIONAL, 50000) == EC_STATE_OPERATIONAL) break;
        if (attempt % 50 == 49) ec_writestate(0);
    }
    CHECK(ec_slave[0].state == EC_STATE_OPERATIONAL);
    if (ec_slave[0].state != EC_STATE_OPERATIONAL) return 0;

    /* The first device loops its output words back into its inputs. */
    CHECK(ec_slave[1].Obytes >= 16 && ec_slave[1].Ibytes >= 16);
    /* Writes the pattern 0x40 to 0x4F into the first 16 output bytes. The loop below needs 20
       cycles in which the device returned the same bytes and the working counter was as expected. */
    for (i = 0; i < 16; ++i) ec_slave[1].outputs[i] = (uint8)(0x40 + i);
    for (attempt = 0; attempt < 500 && good < 20; ++attempt) {
        ec_send_processdata();
        wkc = ec_receive_processdata(EC_TIMEOUTRET * 5);
        if (wkc == expectedWKC && memcmp(ec_slave[1].inputs, ec_slave[1].outputs, 16) == 0) ++good;
        osal_usleep(1000);
    }
    printf("Process data: %d cycles with the expected working counter, last %d\n", good, wkc);
    CHECK(good == 20);

    /* Raw datagrams: the AL status of every device, by broadcast and by station address. */
    {
        uint16 status = 0;
        /* A broadcast read is counted once by every device, so the counter equals ec_slavecount.
           The returned word is the OR of every device's status, so its low nibble equals OP only
           if each device reports OP. */
        CHECK(ec_BRD(0, ECT_REG_ALSTAT, sizeof status, &status, EC_TIMEOUTRET3) == ec_slavecount);
        CHECK((etohs(status) & 0x0F) == EC_STATE_OPERATIONAL);
        CHECK((ec_FPRDw(ec_slave[2].configadr, ECT_REG_ALSTAT, EC_TIMEOUTRET3) & 0x0F) ==
              EC_STATE_OPERATIONAL);
    }
    return 1;
}

static void list_object_dictionary(uint16 slave)
{
    int wkc = 0, attempt, i, found1018 = 0;
    ODlist.Entries = 0;
    memset(&ODlist, 0, sizeof(ODlist));
    /* Each mailbox call is repeated up to ATTEMPTS times while it returns a working counter of 0
       or less. */
    for (attempt = 0; attempt < ATTEMPTS && wkc <= 0; ++attempt) wkc = ec_readODlist(slave, &ODlist);
    CHECK(wkc > 0);
    printf("CoE Object Description found, %d entries.\n", ODlist.Entries);
    CHECK(ODlist.Entries > 4);
    for (i = 0; i < ODlist.Entries; i++) {
        wkc = 0;
        for (attempt = 0; attempt < ATTEMPTS && wkc <= 0; ++attempt)
            wkc = ec_readODdescription((uint16)i, &ODlist);
        CHECK(wkc > 0);
        printf(" Index: %4.4x Datatype: %4.4x Objectcode: %2.2x Name: %s\n", ODlist.Index[i],
               ODlist.DataType[i], ODlist.ObjectCode[i], ODlist.Name[i]);
        if (ODlist.Index[i] == 0x1018) {
            int j;
            found1018 = 1;
            memset(&OElist, 0, sizeof(OElist));
            wkc = 0;
            /* ec_readOE takes the position i in ODlist, not the object index. The call is also
               retried until it returns MaxSub + 1 entries, because subindex 0 counts as an entry. */
            for (attempt = 0; attempt < ATTEMPTS && (wkc <= 0 || OElist.Entries != ODlist.MaxSub[i] + 1);
                 ++attempt)
                wkc = ec_readOE((uint16)i, &ODlist, &OElist);
            CHECK(wkc > 0);
            CHECK(OElist.Entries == ODlist.MaxSub[i] + 1);
            for (j = 0; j <= ODlist.MaxSub[i]; j++)
                printf("  Sub: %2.2x Datatype: %4.4x Bitlength: %4.4x Obj.access: %4.4x Name: %s\n", j,
                       OElist.DataType[j], OElist.BitLength[j], OElist.ObjAccess[j], OElist.Name[j]);
            /* Subindex 1 of object 0x1018 must describe a 32-bit unsigned value. */
            CHECK(OElist.DataType[1] == ECT_UNSIGNED32);
            CHECK(OElist.BitLength[1] == 32);
        }
    }
    CHECK(found1018);
}

static void read_string_object(uint16 slave)
{
    char name[EC_MAXNAME + 1];
    int size = 0, wkc = 0, attempt;
    /* The size is reset before every attempt because ec_SDOread receives it by pointer. Zeroing
       the EC_MAXNAME + 1 byte buffer keeps a terminator after the longest string allowed. */
    for (attempt = 0; attempt < ATTEMPTS && wkc <= 0; ++attempt) {
        memset(name, 0, sizeof name);
        size = EC_MAXNAME;
        wkc = ec_SDOread(slave, 0x1008, 0, FALSE, &size, name, EC_TIMEOUTRXM);
    }
    printf("Device name object: %s\n", name);
    CHECK(wkc > 0);
    CHECK(strcmp(name, ec_slave[slave].name) == 0);
}

/* Computes a CRC-8 over length bytes, most significant bit first, with polynomial 0x07, start
   value 0xFF and no final XOR. */
static uint8 crc8(const uint8* data, int length)
{
    uint8 crc = 0xFF;
    int i, bit;
    for (i = 0; i < length; ++i) {
        crc ^= data[i];
        for (bit = 0; bit < 8; ++bit) crc = (uint8)((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

static void dump_eeprom(uint16 slave)
{
    uint8 image[128];
    int word;
    /* Each ec_readeeprom call yields two 16-bit words, little-endian, so the word address steps by
       2. Word 6 fills image bytes 12 to 15, and 32 reads cover words 0 to 63. */
    for (word = 0; word < 64; word += 2) {
        uint32 data = ec_readeeprom(slave, (uint16)word, EC_TIMEOUTEEP);
        image[word * 2 + 0] = (uint8)data;
        image[word * 2 + 1] = (uint8)(data >> 8);
        image[word * 2 + 2] = (uint8)(data >> 16);
        image[word * 2 + 3] = (uint8)(data >> 24);
    }
    /* Each row prints 8 words (16 bytes) under its starting word address. */
    for (word = 0; word < 64; word += 8) {
        int b;
        printf(" %4.4x:", word);
        for (b = 0; b < 16; ++b) printf(" %2.2x", image[word * 2 + b]);
        printf("\n");
    }
    /* The CRC of the first 14 bytes must equal byte 14 of the image. */
    CHECK(crc8(image, 14) == image[14]);
    CHECK((uint32)(image[ECT_SII_MANUF * 2] | image[ECT_SII_MANUF * 2 + 1] << 8 |
                   (uint32)image[ECT_SII_MANUF * 2 + 2] << 16 | (uint32)image[ECT_SII_MANUF * 2 + 3] << 24) ==
          ec_slave[slave].eep_man);
    /* The same words through the position address, as the EEPROM tools read them. */
    CHECK((uint32)ec_readeepromAP((uint16)(1 - slave), ECT_SII_ID, EC_TIMEOUTEEP) == ec_slave[slave].eep_id);
    /* Hands EEPROM access back to the device's PDI after the master's reads. */
    ec_eeprom2pdi(slave);
}

/* Earlier errors are printed away first. The read of 0x2FFF subindex 3 is repeated until an error
   appears, and the popped entry must carry the SDO abort, the device, the index and subindex, and
   a timestamp. */
static void read_error_list(uint16 slave)
{
    uint8 buffer[8];
    int size = sizeof buffer, wkc = 0, attempt;
    ec_errort error;
    while (EcatError) printf("%s", ec_elist2string());
    CHECK(!ec_iserror());
    for (attempt = 0; attempt < ATTEMPTS && !ec_iserror(); ++attempt)
        wkc = ec_SDOread(slave, 0x2FFF, 3, FALSE, &size, buffer, EC_TIMEOUTRXM);
    CHECK(wkc <= 0);
    CHECK(EcatError);
    CHECK(ec_poperror(&error));
    CHECK(error.Etype == EC_ERR_TYPE_SDO_ERROR);
    CHECK(error.Slave == slave && error.Index == 0x2FFF && error.SubIdx == 3);
    CHECK((uint32)error.AbortCode == 0x06020000u);
    CHECK(error.Time.sec > 0);
    while (EcatError) printf("%s", ec_elist2string());
    CHECK(!ec_iserror());
}

/* Each thread that runs adds 1 to the int behind arg; the join before each check makes the new
   value visible to the caller. */
static void* count_up(void* arg)
{
    ++*(int*)arg;
    return NULL;
}

static void operating_system_helpers(void)
{
    ec_timet start = osal_current_time(), end, diff;
    pthread_t thread;
    int counter = 0;
    ec_adaptert *adapters, *adapter;
    int sawOurs = 0;
    osal_usleep(2000);
    end = osal_current_time();
    osal_time_diff(&start, &end, &diff);
    /* At least 2 ms must have passed across the 2 ms sleep, counting whole seconds too. */
    CHECK(diff.sec > 0 || diff.usec >= 2000);
    /* The classic call takes the thread function as a plain pointer. */
    CHECK(osal_thread_create(&thread, 128 * 1024, __extension__(void*) count_up, &counter) == 1);
    pthread_join(thread, NULL);
    CHECK(counter == 1);
    /* The cycle thread of the DC examples: real-time priority where allowed, running regardless. */
    CHECK(osal_thread_create_rt(&thread, 128 * 1024, __extension__(void*) count_up, &counter) == 1);
    pthread_join(thread, NULL);
    CHECK(counter == 2);
    /* The adapter list must contain veth0, and it is freed through ec_free_adapters. */
    adapters = ec_find_adapters();
    for (adapter = adapters; adapter != NULL; adapter = adapter->next)
        if (strcmp(adapter->name, "veth0") == 0) sawOurs = 1;
    ec_free_adapters(adapters);
    CHECK(sawOurs);
}

int main(void)
{
    const char* pair = getenv("FSN_NETNS_VETH");
    const char* simulator = getenv("FSN_ETHERCAT_SIM");
    pid_t child;
    int found = 0, attempt;
    /* Exit code 77 reports the test as skipped when the veth pair or the simulator path is absent. */
    if (pair == NULL || strcmp(pair, "veth0 veth1") != 0 || simulator == NULL) {
        fprintf(stderr, "needs the private veth pair of scripts/netns-run and FSN_ETHERCAT_SIM\n");
        return 77;
    }
    child = fork();
    if (child < 0) return 1;
    /* The child runs the simulator with three devices on veth1; _exit(127) reports an execl that
       failed. */
    if (child == 0) {
        execl(simulator, simulator, "--interface", "veth1", "--device", "own", "--device", "io", "--device",
              "own", (char*)NULL);
        _exit(127);
    }
    operating_system_helpers();
    CHECK(ec_init("veth0") == 1);
    /* Discovery is retried up to 50 times, 100 ms apart, because the simulator may not be
       answering yet. */
    for (attempt = 0; attempt < 50 && found <= 0; ++attempt) {
        found = ec_config_init(FALSE);
        if (found <= 0) osal_usleep(100000);
    }
    printf("%d slaves found and configured.\n", found);
    CHECK(found == 3);
    if (found == 3) {
        /* The error list is read before the EEPROM dump and the state changes, after the earlier
           calls have left it empty. */
        print_device_table();
        list_object_dictionary(1);
        read_string_object(3);
        read_error_list(1);
        dump_eeprom(2);
        if (to_operational()) {
            ec_slave[0].state = EC_STATE_INIT;
            ec_writestate(0);
            CHECK(ec_statecheck(0, EC_STATE_INIT, EC_TIMEOUTSTATE) == EC_STATE_INIT);
        }
    }
    ec_close();
    /* The simulator is stopped and reaped before the result line is printed. */
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    printf("%s (%d failed checks)\n", failures == 0 ? "PASSED" : "FAILED", failures);
    return failures == 0 ? 0 : 1;
}
