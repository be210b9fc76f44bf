#pragma once
// sg_io_transport.h: SCSI commands to a real drive (/dev/sr*) through the Linux SG_IO ioctl.
// open() fails with TransportError (the system's text) for a missing device or one that is not a SCSI
// device; execute() never throws: a command that cannot be delivered has delivered = false and the errno.

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/scsi/scsi_transport.h"

namespace sorvin::scsi {

class TransportError : public std::runtime_error {
public:
    TransportError(const std::string& message, int system_error)
        : std::runtime_error(message), system_error_(system_error) {}
    int system_error() const { return system_error_; }

private:
    int system_error_;
};

class SgIoTransport final : public ScsiTransport {
public:
    // Opens the device read-write, else read-only (as an unprivileged user may only read a drive), and
    // checks that it answers SG_GET_VERSION_NUM, which only SCSI generic-capable devices do.
    static std::unique_ptr<SgIoTransport> open(const std::string& device_path);
    ~SgIoTransport() override;

    ScsiReply execute(ScsiRequest& request) override;
    const std::string& device_path() const { return path_; }

private:
    SgIoTransport(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::string path_;
    int fd_;
};

}  // namespace sorvin::scsi
