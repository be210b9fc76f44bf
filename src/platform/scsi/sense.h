#pragma once
// sense.h: fixed-format sense data (SPC-4 4.5.3) and the sense codes the emulated recorder reports.

#include <array>
#include <cstdint>
#include <optional>

namespace sorvin::scsi {

enum class SenseKey : uint8_t {
    NoSense = 0x0,
    NotReady = 0x2,
    MediumError = 0x3,
    HardwareError = 0x4,
    IllegalRequest = 0x5,
    UnitAttention = 0x6,
    DataProtect = 0x7,
    BlankCheck = 0x8,
    AbortedCommand = 0xB,
};

struct SenseCode {
    SenseKey key = SenseKey::NoSense;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    bool operator==(const SenseCode&) const = default;
};

// The codes MMC-6 annex F gives for the conditions a recorder meets.
namespace sense {
inline constexpr SenseCode kNone{SenseKey::NoSense, 0x00, 0x00};
inline constexpr SenseCode kBecomingReady{SenseKey::NotReady, 0x04, 0x01};
inline constexpr SenseCode kOperationInProgress{SenseKey::NotReady, 0x04, 0x07};
inline constexpr SenseCode kLongWriteInProgress{SenseKey::NotReady, 0x04, 0x08};
inline constexpr SenseCode kMediumNotPresent{SenseKey::NotReady, 0x3A, 0x00};
inline constexpr SenseCode kMediumNotPresentTrayClosed{SenseKey::NotReady, 0x3A, 0x01};
inline constexpr SenseCode kMediumNotPresentTrayOpen{SenseKey::NotReady, 0x3A, 0x02};
inline constexpr SenseCode kWriteError{SenseKey::MediumError, 0x0C, 0x00};
inline constexpr SenseCode kUnrecoveredReadError{SenseKey::MediumError, 0x11, 0x00};
inline constexpr SenseCode kInvalidOpcode{SenseKey::IllegalRequest, 0x20, 0x00};
inline constexpr SenseCode kLbaOutOfRange{SenseKey::IllegalRequest, 0x21, 0x00};
inline constexpr SenseCode kInvalidAddressForWrite{SenseKey::IllegalRequest, 0x21, 0x02};
inline constexpr SenseCode kInvalidFieldInCdb{SenseKey::IllegalRequest, 0x24, 0x00};
inline constexpr SenseCode kInvalidFieldInParameterList{SenseKey::IllegalRequest, 0x26, 0x00};
inline constexpr SenseCode kParameterListLengthError{SenseKey::IllegalRequest, 0x1A, 0x00};
inline constexpr SenseCode kSavingParametersNotSupported{SenseKey::IllegalRequest, 0x39, 0x00};
inline constexpr SenseCode kIncompatibleMedium{SenseKey::IllegalRequest, 0x30, 0x00};
inline constexpr SenseCode kCannotWriteIncompatibleFormat{SenseKey::IllegalRequest, 0x30, 0x05};
inline constexpr SenseCode kIllegalModeForTrack{SenseKey::IllegalRequest, 0x64, 0x00};
inline constexpr SenseCode kInvalidTrackNumber{SenseKey::IllegalRequest, 0x72, 0x05};  // no reservation space
inline constexpr SenseCode kSessionFixationError{SenseKey::IllegalRequest, 0x72, 0x03};
inline constexpr SenseCode kMediumRemovalPrevented{SenseKey::IllegalRequest, 0x53, 0x02};
inline constexpr SenseCode kMediumMayHaveChanged{SenseKey::UnitAttention, 0x28, 0x00};
inline constexpr SenseCode kPowerOnReset{SenseKey::UnitAttention, 0x29, 0x00};
inline constexpr SenseCode kWriteProtected{SenseKey::DataProtect, 0x27, 0x00};
}  // namespace sense

// Builds 18 bytes of fixed-format sense (response code 0x70, additional length 10) into a 32-byte area.
// progress (0..65535, fraction of 65536) goes into the sense-key-specific bytes when given, as MMC
// reports the progress of a background format or blank. information, when given, goes into the
// INFORMATION field with the VALID bit, as a drive names the block a medium error happened at.
std::array<uint8_t, 32> make_fixed_sense(SenseCode code, int progress = -1, std::optional<uint32_t> information = {});

}  // namespace sorvin::scsi
