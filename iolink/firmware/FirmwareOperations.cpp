// The firmware operations of IoLinkLib; the work is done by the firmware folder's parts, which
// reach the device through the object's parameter channel.
#include "iolink/firmware/BlobTransfer.h"
#include "iolink/firmware/DeviceObjects.h"
#include "iolink/firmware/FirmwareUpdater.h"
#include "iolink/link/IoLinkLib.h"

Result IoLinkLib::writeFirmware(const std::filesystem::path& package)
{
    return iolink::FirmwareUpdater().writeFirmware(parameters(), package);
}

Result IoLinkLib::writeVMM(const std::filesystem::path& file)
{
    return iolink::transferBlob(parameters(), iolink::VMM_BLOB_ID, file);
}
