/*
 * Checks that SgIoTransport::open refuses unusable paths by throwing TransportError. A missing
 * node reports errno ENOENT along with the system's message text. /dev/null, which opens but is
 * not a SCSI device, gets a message saying so.
 */
#include "platform/scsi/sg_io_transport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sorvin::scsi {
namespace {

TEST(SgIoTransport, MissingAndNonScsiDevicesAreRefusedWithTheSystemError) {
    try {
        SgIoTransport::open("/dev/sr-does-not-exist");
        FAIL() << "opened a missing device";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.system_error(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
    }
    try {
        SgIoTransport::open("/dev/null");
        FAIL() << "took /dev/null for a SCSI device";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("not a SCSI device"), std::string::npos);
    }
}

}  // namespace
}  // namespace sorvin::scsi
