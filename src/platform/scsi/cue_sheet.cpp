/*
 * Parses a single-file CD image cue sheet into a track table. parse_cue_sheet reads the sheet line
 * by line, collecting one FILE and consecutive TRACK entries whose INDEX 01 times give their start
 * sectors. It then checks the image file's size and derives each track's byte offset, length and
 * the lead-out. load_cue_sheet reads the sheet from disk, resolves the image next to it and
 * prefixes errors with the sheet's path. track_at maps a sector to its track.
 */
#include "platform/scsi/cue_sheet.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace sorvin::scsi {
namespace {

constexpr uint32_t kSectorsPerSecond = 75;

std::string next_word(std::istringstream& in) {
    std::string word;
    in >> std::ws;
    // A quoted word may hold spaces and ends at the next quote, which is not kept. An unquoted
    // word ends at whitespace. At the end of a line the result is empty.
    if (in.peek() == '"') {
        in.get();
        std::getline(in, word, '"');
    } else {
        in >> word;
    }
    return word;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

uint32_t parse_msf(const std::string& text, int line_number) {
    unsigned m = 0, s = 0, f = 0;
    char colon1 = 0, colon2 = 0;
    std::istringstream in(text);
    if (!(in >> m >> colon1 >> s >> colon2 >> f) || colon1 != ':' || colon2 != ':' || s >= 60 || f >= 75 ||
        m > 99)
        throw CueSheetError("cue sheet line " + std::to_string(line_number) + ": bad time \"" + text + "\"");
    // Converts minutes, seconds and frames to sectors at 75 per second: 01:02:03 gives (1 * 60 +
    // 2) * 75 + 3 = 4653.
    return (m * 60 + s) * kSectorsPerSecond + f;
}

}  // namespace

CueSheet parse_cue_sheet(const std::string& text, const std::filesystem::path& image_folder) {
    CueSheet sheet;
    // Editors on Windows save cue sheets with a UTF-8 byte order mark.
    const bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::istringstream lines(bom ? text.substr(3) : text);
    std::string line;
    int line_number = 0;
    bool have_file = false;
    while (std::getline(lines, line)) {
        ++line_number;
        // A line ending in CR LF loses the CR, so the last word on the line does not carry it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        // Blank lines and unknown keywords match no branch below and are skipped.
        const std::string keyword = upper(next_word(in));
        const auto fail = [&](const std::string& why) {
            throw CueSheetError("cue sheet line " + std::to_string(line_number) + ": " + why);
        };
        if (keyword == "FILE") {
            if (have_file) fail("only one FILE is supported");
            const std::string name = next_word(in);
            if (upper(next_word(in)) != "BINARY") fail("only BINARY files are supported");
            const std::filesystem::path file_name(name);
            // The image must lie in the drive's own folder: a cue sheet never names a path outside it.
            if (name.empty() || file_name.has_parent_path() || file_name.is_absolute())
                fail("the image file must be a plain file name");
            sheet.image_file = image_folder / file_name;
            have_file = true;
        } else if (keyword == "TRACK") {
            if (!have_file) fail("TRACK before FILE");
            CueTrack track;
            try {
                track.number = std::stoi(next_word(in));
            } catch (const std::exception&) {
                fail("bad track number");
            }
            if (track.number < 1 || track.number > 99) fail("track number out of range");
            // Track numbers must rise by exactly one from whatever number the first track has, so
            // gaps and repeats fail.
            if (!sheet.tracks.empty() && track.number != sheet.tracks.back().number + 1)
                fail("track numbers must follow each other");
            const std::string mode = upper(next_word(in));
            if (mode == "AUDIO") track.mode = CueTrackMode::Audio;
            else if (mode == "MODE1/2352") track.mode = CueTrackMode::Mode1Raw;
            else if (mode == "MODE1/2048") track.mode = CueTrackMode::Mode1Cooked;
            else fail("unsupported track mode " + mode);
            // UINT32_MAX marks a start not yet given; the checks after the loop reject any track
            // still holding it.
            track.start_lba = UINT32_MAX;
            sheet.tracks.push_back(track);
        } else if (keyword == "INDEX") {
            if (sheet.tracks.empty()) fail("INDEX before TRACK");
            const std::string index = next_word(in);
            // The time is validated for every index, including INDEX 00, but only index 01 sets
            // the start. A second INDEX 01 overwrites the first.
            const uint32_t lba = parse_msf(next_word(in), line_number);
            if (index == "01" || index == "1") sheet.tracks.back().start_lba = lba;
        }
        // Keywords of any case. REM, TITLE, PERFORMER, SONGWRITER, FLAGS, CATALOG, ISRC, CDTEXTFILE and
        // INDEX 00 carry nothing we use. PREGAP and POSTGAP name silence the image file does not hold: the
        // tracks keep the sectors the file has, so every reader of the sheet sees the same layout.
    }
    if (sheet.tracks.empty()) throw CueSheetError("cue sheet has no tracks");

    std::error_code ec;
    // file_size reports failure through ec instead of throwing, and the failure becomes a
    // CueSheetError naming the image.
    const auto image_bytes = std::filesystem::file_size(sheet.image_file, ec);
    if (ec) throw CueSheetError("cannot read the image file " + sheet.image_file.string() + ": " + ec.message());

    // All tracks share one sector size in a single-file image; mixed sizes would need per-track offsets
    // that a cue sheet cannot express.
    const uint32_t sector_bytes = sheet.tracks.front().sector_bytes();
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        auto& track = sheet.tracks[i];
        if (track.start_lba == UINT32_MAX)
            throw CueSheetError("track " + std::to_string(track.number) + " has no INDEX 01");
        if (track.sector_bytes() != sector_bytes)
            throw CueSheetError("tracks of different sector sizes in one image file");
        // Starts must strictly increase, so every length computed below is at least 1.
        if (i > 0 && track.start_lba <= sheet.tracks[i - 1].start_lba)
            throw CueSheetError("track " + std::to_string(track.number) + " starts before the track before it");
        // The offset is the start sector times the sector size, computed in 64 bits so that large
        // images do not overflow.
        track.file_offset = uint64_t{track.start_lba} * sector_bytes;
    }
    // Integer division drops a trailing partial sector, so an image of 10 sectors plus 100 bytes
    // counts 10.
    const uint64_t total_sectors = image_bytes / sector_bytes;
    // Because the starts increase, this check on the last track also places every earlier track
    // inside the image and gives the last track at least one sector.
    if (sheet.tracks.back().start_lba >= total_sectors)
        throw CueSheetError("the image file ends before the last track starts");
    for (size_t i = 0; i + 1 < sheet.tracks.size(); ++i)
        sheet.tracks[i].length_sectors = sheet.tracks[i + 1].start_lba - sheet.tracks[i].start_lba;
    // The last track runs to the end of the image, and that end is also the lead-out sector.
    sheet.tracks.back().length_sectors = static_cast<uint32_t>(total_sectors - sheet.tracks.back().start_lba);
    sheet.leadout_lba = static_cast<uint32_t>(total_sectors);
    return sheet;
}

const CueTrack* CueSheet::track_at(uint32_t lba) const {
    // Searches linearly over half-open ranges. Sectors before the first track's start, or from the
    // lead-out on, match no track and give nullptr.
    for (const auto& track : tracks)
        if (lba >= track.start_lba && lba < track.start_lba + track.length_sectors) return &track;
    return nullptr;
}

CueSheet load_cue_sheet(const std::filesystem::path& cue_file) {
    std::ifstream in(cue_file, std::ios::binary);
    if (!in) throw CueSheetError("cannot open " + cue_file.string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Sheets over 1,000,000 bytes are refused after they are read.
    if (text.size() > 1'000'000) throw CueSheetError("cue sheet too large: " + cue_file.string());
    try {
        // The image folder is the sheet's own folder. Parse errors are rethrown with the sheet's
        // path in front.
        return parse_cue_sheet(text, cue_file.parent_path());
    } catch (const CueSheetError& error) {
        throw CueSheetError(cue_file.string() + ": " + error.what());
    }
}

}  // namespace sorvin::scsi
