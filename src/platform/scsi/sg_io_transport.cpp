/*
 * Sends SCSI commands to a Linux drive through the SG_IO ioctl of SCSI generic. open() gets a
 * descriptor, checks the sg interface version and hands the descriptor to a transport that closes
 * it when destroyed. execute() fills an sg_io_hdr from a ScsiRequest and lets the kernel write
 * sense data straight into the reply. It then folds any host or driver error into the reply's
 * status.
 */
#include "platform/scsi/sg_io_transport.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sorvin::scsi {

std::unique_ptr<SgIoTransport> SgIoTransport::open(const std::string& device_path) {
    // O_NONBLOCK keeps the open from blocking; the read-only retry covers only permission and
    // read-only errors, and any other errno goes straight to the throw.
    int fd = ::open(device_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(device_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw TransportError(device_path + ": " + std::strerror(error), error);
    }
    int version = 0;
    // 30000 is the sg version 3 interface that sg_io_hdr needs; when the ioctl succeeds but
    // reports an older version, errno may be 0, hence the ENOTTY fallback.
    if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
        const int error = errno ? errno : ENOTTY;
        ::close(fd);
        throw TransportError(device_path + ": not a SCSI device", error);
    }
    return std::unique_ptr<SgIoTransport>(new SgIoTransport(device_path, fd));
}

SgIoTransport::~SgIoTransport() {
    if (fd_ >= 0) ::close(fd_);
}

ScsiReply SgIoTransport::execute(ScsiRequest& request) {
    ScsiReply reply;
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = request.cdb_length;
    io.cmdp = request.cdb.data();
    io.mx_sb_len = static_cast<unsigned char>(reply.sense.size());
    io.sbp = reply.sense.data();
    io.dxfer_len = static_cast<unsigned>(request.data.size());
    io.dxferp = request.data.empty() ? nullptr : request.data.data();
    io.dxfer_direction = request.direction == DataDirection::FromDevice ? SG_DXFER_FROM_DEV
                         : request.direction == DataDirection::ToDevice ? SG_DXFER_TO_DEV
                                                                         : SG_DXFER_NONE;
    io.timeout = request.timeout_ms;
    // The status is set as well as delivered, so code that checks only the status byte also sees a
    // failure.
    if (::ioctl(fd_, SG_IO, &io) < 0) {
        reply.delivered = false;
        reply.system_error = errno;
        reply.status = kStatusCheckCondition;
        return reply;
    }
    reply.status = io.status;
    reply.host_status = io.host_status;
    reply.driver_status = io.driver_status;
    // Only the DRIVER_SENSE bit is allowed in the driver status; any host error or other driver
    // bit turns a GOOD status into CHECK CONDITION with EIO, so ok() reports failure.
    if (io.host_status != 0 || (io.driver_status & ~0x08) != 0) {  // 0x08: DRIVER_SENSE, sense is valid
        if (reply.status == kStatusGood) reply.status = kStatusCheckCondition;
        reply.system_error = EIO;
    }
    // resid is what the kernel did not move, clamped at 0: a 512-byte buffer with resid 12 gives
    // 500.
    reply.transferred = static_cast<uint32_t>(std::max(0, static_cast<int>(request.data.size()) - io.resid));
    return reply;
}

}  // namespace sorvin::scsi
