// The image front's sector map and header fields, checked on the bytes (third-party readers check the same
// images in iso_validators_test.cpp and udf_validators_test.cpp).
#include "burner/engine/image_front.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "burner/engine/el_torito.h"
#include "burner/engine/image_front_names.h"
#include "burner/engine/iso9660_fields.h"
#include "burner/engine/iso9660_records.h"
#include "burner/engine/udf_descriptors.h"
#include "burner/engine/udf_tag.h"
#include "image_front_support.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

using testing::TempDir;

// Layout entries made by hand (no file system), for exact sector arithmetic.
struct Fixture {
  // Owns every TFileEntry made, including the zero-size entries that dir() adds to stand for
  // directories in their parent's list.
  std::vector<std::unique_ptr<TFileEntry>> files;
  std::vector<std::unique_ptr<TDirEntry>> dirs;
  // Directories in creation order, root first; prepare reorders this vector in place (after
  // prepare, path_table[1] is ART in the path table test, though ZOO was made first).
  std::vector<TDirEntry*> path_table;
  std::string boot_image;
  std::uint64_t boot_image_size = 0;

  // The root is its own parent, which the path table shows as a parent number of 1 for entry 1; it
  // must be the first entry of dirs and of path_table.
  Fixture() {
    dirs.push_back(std::make_unique<TDirEntry>());
    root()->Parent = root();
    root()->ShortName = "ROOT_DIR";
    path_table.push_back(root());
  }
  TDirEntry* root() { return dirs.front().get(); }

  // Adds a file to the end of parent's Files, in call order. Its data callback writes byte
  // (position + i) * 7 truncated to 8 bits, so each byte depends only on its offset (offset 2
  // gives 14).
  TFileEntry* file(TDirEntry* parent, const std::u16string& name, const std::string& short_name, std::int64_t size) {
    files.push_back(std::make_unique<TFileEntry>());
    TFileEntry* e = files.back().get();
    e->LongName = name;
    e->ShortName = short_name;
    e->FileSize = size;
    // The record dates below expect this entry time as 2024-05-17 13:45:30 (year byte 124).
    e->Time = {2024, 5, 0, 17, 13, 45, 30, 0};
    e->mfcbFunction = std::make_unique<TGetDataEvent>(
        [](void*, TFileEntry*, std::uint32_t position, void* buffer, std::uint32_t& size) {
          auto* out = static_cast<std::uint8_t*>(buffer);
          for (std::uint32_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((position + i) * 7);
        });
    parent->Files.push_back(e);
    return e;
  }

  // A directory is a TDirEntry plus a zero-size file entry in its parent, marked as a directory
  // and linked through DirRecord, so it is counted and sorted with the parent's files.
  TDirEntry* dir(TDirEntry* parent, const std::u16string& name, const std::string& short_name) {
    dirs.push_back(std::make_unique<TDirEntry>());
    TDirEntry* d = dirs.back().get();
    d->Parent = parent;
    d->LongName = name;
    d->ShortName = short_name;
    path_table.push_back(d);
    TFileEntry* e = file(parent, name, short_name, 0);
    e->attributes = kAttributeDirectory;
    e->DirRecord = d;
    // With no data callback, a directory's entry contributes no data to read.
    e->mfcbFunction = nullptr;
    return d;
  }

  // Takes options by value so an unset recording time can default to 1700000000, which the date
  // test expects as 2023-11-14 23:13:20 local. A time zone difference of 4 is 15-minute units, one
  // hour east of UTC. prepare can be called again after editing entries.
  ImageLayout prepare(ImageFrontOptions options) {
    ImageLayout::Source source;
    source.files = files;
    source.dirs = dirs;
    source.path_table_entries = &path_table;
    source.boot_image = boot_image;
    source.boot_image_size = boot_image_size;
    source.time_zone_difference = 4;
    if (options.recording_time_utc == 0) options.recording_time_utc = 1700000000;
    return ImageLayout::prepare(source, options);
  }
};

// ISO 9660 alone: with no Joliet descriptor the terminator is at 17, and with no UDF bridge no VRS
// or anchor sits before the path tables.
ImageFrontOptions plain() {
  ImageFrontOptions o;
  o.joliet = false;
  o.udf_bridge = false;
  return o;
}

// A path table entry of the root alone is 8 bytes + a 1-byte identifier + 1 pad = 10. The data
// area never starts before 150, and 160 is 150 rounded up to a multiple of 32.
TEST(ImageFrontLayout, RootOnlyWithoutUdfStartsDataAt150AndRoundsTo160) {
  Fixture f;
  const ImageLayout layout = f.prepare(plain());
  EXPECT_EQ(layout.path_table_bytes(false), 10u);
  EXPECT_EQ(layout.path_table_sector(false, false), 18u);  // 16 primary, 17 terminator
  EXPECT_EQ(layout.path_table_sector(false, true), 19u);
  EXPECT_EQ(layout.directory_area_sectors(false), 1u);
  EXPECT_EQ(layout.first_data_sector(), 150u);
  EXPECT_EQ(layout.total_image_size(), 160u);
  EXPECT_EQ(layout.prepare_result(), 150u);
  EXPECT_EQ(f.root()->DirSize, 2048);
}

// Primary at 16, Joliet (type 2) at 17 and the terminator at 18, the VRS from 19 and the anchor at
// 256 push the four path tables to 259..262, then both directory areas and two UDF blocks; data at
// 267, and 288 is 9 packets of 32.
TEST(ImageFrontLayout, TheUsualSectorMapWithJolietAndUdf) {
  Fixture f;
  ImageFrontOptions o;
  o.joliet = true;
  o.udf_bridge = true;
  const ImageLayout layout = f.prepare(o);
  ASSERT_EQ(layout.descriptor_sectors().size(), 3u);
  EXPECT_EQ(layout.descriptor_sectors()[1], (std::pair<std::uint8_t, std::uint32_t>{2, 17}));
  EXPECT_EQ(layout.vrs_sector(), 19u);
  EXPECT_EQ(layout.path_table_sector(false, false), 259u);
  EXPECT_EQ(layout.path_table_sector(true, true), 262u);
  EXPECT_EQ(layout.directory_area_sector(false), 263u);
  EXPECT_EQ(layout.directory_area_sector(true), 264u);
  EXPECT_EQ(layout.udf_area_sector(), 265u);
  EXPECT_EQ(layout.udf_area_blocks(), 2u);  // root file entry + one block with the parent identifier
  EXPECT_EQ(layout.first_data_sector(), 267u);
  EXPECT_EQ(layout.total_image_size(), 288u);
  EXPECT_FALSE(layout.final_anchor_needs_new_packet());
}

TEST(ImageFrontLayout, AnAlignedDataEndGetsAPacketForTheLastAnchor) {
  Fixture f;
  ImageFrontOptions o;
  o.joliet = true;
  o.udf_bridge = true;
  // 267 + 21 = 288, a multiple of 32: one more packet, the anchor in its last sector.
  TFileEntry* file = f.file(f.root(), u"a.bin", "A.BIN", 21 * 2048);
  const ImageLayout unaligned = f.prepare(o);
  ASSERT_EQ(unaligned.first_data_sector(), 268u);  // the file's entry takes one more UDF block
  // 268 + 20 = 288 now ends on a packet, so the image grows by a whole packet to 320.
  file->FileSize = 20 * 2048;
  const ImageLayout layout = f.prepare(o);
  EXPECT_EQ(layout.first_data_sector() + layout.files_size(), 288u);
  EXPECT_TRUE(layout.final_anchor_needs_new_packet());
  EXPECT_EQ(layout.total_image_size(), 320u);
  EXPECT_EQ(layout.prepare_result(), 289u);
}

TEST(ImageFrontLayout, DirectoryRecordsThatFillASectorExactlyTakeOne) {
  // "." and ".." take 68 bytes; 45 records of 33 + 11 = 44 bytes fill the other 1980 exactly.
  Fixture f;
  // 33 + 11 = 44 with no pad byte, since an odd identifier length makes the record even.
  ASSERT_EQ(directory_record_length(11), 44u);
  for (int i = 0; i < 45; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.TXT", i);
    f.file(f.root(), u"x", name, 1);
  }
  (void)f.prepare(plain());
  EXPECT_EQ(f.root()->DirSize, 2048);
  // "Z." makes a 36-byte record (33 + 2 + 1 pad) that no longer fits, so the directory takes a
  // second sector.
  f.file(f.root(), u"y", "Z.", 1);
  (void)f.prepare(plain());
  EXPECT_EQ(f.root()->DirSize, 4096);
}

// b needs 3 sectors (5000 bytes rounded up to 2048), so a lands at 3; the empty file takes no
// sector, and copy reuses a's extent through ReferenceEntry, giving files_size 4 and only b and a
// as data files.
TEST(ImageFrontLayout, FilesGetExtentsInCreationOrderAndSharedOnesReuseThem) {
  Fixture f;
  TFileEntry* b = f.file(f.root(), u"b", "B.", 5000);
  TFileEntry* empty = f.file(f.root(), u"e", "E.", 0);
  TFileEntry* a = f.file(f.root(), u"a", "A.", 1);
  TFileEntry* copy = f.file(f.root(), u"c", "C.", 1);
  copy->ReferenceEntry = a;
  const ImageLayout layout = f.prepare(plain());
  EXPECT_EQ(b->Address, 0u);
  EXPECT_EQ(a->Address, 3u);
  EXPECT_EQ(empty->Address, 0u);
  EXPECT_EQ(copy->Address, 3u);
  EXPECT_EQ(layout.files_size(), 4u);
  ASSERT_EQ(layout.data_files().size(), 2u);
  EXPECT_EQ(layout.data_files()[0], b);
  // The directory's list is sorted by identifier for the records.
  EXPECT_EQ(f.root()->Files[0], a);
}

// Numbers go by depth, then parent number, then name: ART 2 before ZOO 3 at the first level, then
// C (parent 2) as 4 before B (parent 3) as 5.
TEST(ImageFrontLayout, PathTableOrderIsByLevelThenParentThenName) {
  Fixture f;
  TDirEntry* zoo = f.dir(f.root(), u"zoo", "ZOO");
  TDirEntry* art = f.dir(f.root(), u"art", "ART");
  TDirEntry* deep = f.dir(zoo, u"b", "B");
  TDirEntry* deep2 = f.dir(art, u"c", "C");
  const ImageLayout layout = f.prepare(plain());
  EXPECT_EQ(f.root()->number, 1);
  EXPECT_EQ(art->number, 2);
  EXPECT_EQ(zoo->number, 3);
  EXPECT_EQ(deep2->number, 4);
  EXPECT_EQ(deep->number, 5);
  EXPECT_EQ(f.path_table[1], art);
  EXPECT_EQ(deep->depth, 2);

  const std::vector<std::uint8_t> header = layout.build_header({});
  const std::uint8_t* table = header.data() + layout.path_table_sector(false, false) * 2048;
  EXPECT_EQ(table[0], 1);                 // root identifier length
  EXPECT_EQ(get_le16(table + 6), 1);      // root's parent is itself
  // Each entry is 8 bytes + identifier padded to even: root 10, ART 12, ZOO 12, C 10, so B starts
  // 44 bytes in.
  const std::uint8_t* fifth = table + 10 + 12 + 12 + 10;  // root, ART, ZOO (8 + 3 + pad), C (8 + 1 + pad)
  EXPECT_EQ(fifth[0], 1);
  EXPECT_EQ(fifth[8], 'B');
  EXPECT_EQ(get_le16(fifth + 6), 3);      // parent ZOO
  const std::uint8_t* m_table = header.data() + layout.path_table_sector(false, true) * 2048;
  // The M-type table holds the same extent as the L-type one, big-endian.
  EXPECT_EQ(get_be32(m_table + 2), get_le32(table + 2));
}

// Default options here have Joliet on: the escape sequence field (bytes 88..119) is zero in the
// primary and "%/@" in the supplementary descriptor.
TEST(ImageFrontHeader, JolietEscapeSequenceOnlyInTheSupplementaryDescriptor) {
  Fixture f;
  ImageFrontOptions o;
  o.volume_label = "my disc";
  o.volume_label_w = u"my disc";
  const std::vector<std::uint8_t> header = f.prepare(o).build_header({});
  const std::uint8_t* primary = header.data() + 16 * 2048;
  const std::uint8_t* joliet = header.data() + 17 * 2048;
  EXPECT_EQ(primary[0], 1);
  for (int i = 88; i < 120; ++i) EXPECT_EQ(primary[i], 0) << i;
  EXPECT_EQ(joliet[0], 2);
  EXPECT_EQ(std::memcmp(joliet + 88, "%/@", 3), 0);
  // The primary label is upper-cased; the Joliet one is big-endian UCS-2, hence byte 40 zero and
  // 41 'm'.
  EXPECT_EQ(std::memcmp(primary + 40, "MY DISC", 7), 0);
  for (int i = 47; i < 72; ++i) EXPECT_EQ(primary[i], 0);
  EXPECT_EQ(joliet[40], 0);
  EXPECT_EQ(joliet[41], 'm');
  EXPECT_EQ(header[18 * 2048], 255);  // terminator
}

// With the session at sector 1000, every absolute address in the header is relative position +
// 1000: volume space size (both byte orders at 80 and 84), the path table, the boot catalog
// pointer and the boot image's load address.
TEST(ImageFrontHeader, SessionStartCountsInVolumeSpaceAndElToritoPointers) {
  TempDir dir;
  testing::write_pattern_file(dir / "boot.img", 2048);
  Fixture f;
  f.boot_image = dir / "boot.img";
  f.boot_image_size = 2048;
  f.file(f.root(), u"a", "A.", 3000);
  const ImageLayout layout = f.prepare(plain());
  SessionPlacement placement;
  placement.first_writable_sector = 1000;
  const std::vector<std::uint8_t> header = layout.build_header(placement);
  const std::uint8_t* primary = header.data() + 16 * 2048;
  EXPECT_EQ(get_le32(primary + 80), 1000 + layout.total_image_size());
  EXPECT_EQ(get_be32(primary + 84), 1000 + layout.total_image_size());
  EXPECT_EQ(get_le32(primary + 140), 1000 + layout.path_table_sector(false, false));
  // plain() leaves sector 17 free of a Joliet descriptor, so the El Torito boot record takes it.
  const std::uint8_t* boot_record = header.data() + 17 * 2048;
  EXPECT_EQ(std::memcmp(boot_record + 7, "EL TORITO SPECIFICATION", 23), 0);
  EXPECT_EQ(get_le32(boot_record + 71), 1000 + layout.boot_catalog_sector());
  const std::uint8_t* catalog = header.data() + layout.boot_catalog_sector() * 2048;
  EXPECT_EQ(get_le32(catalog + 40), 1000 + layout.boot_image_sector());
  // The file's record points into the data area after the session start.
  const std::uint8_t* records = header.data() + layout.directory_area_sector(false) * 2048;
  // The first file record follows "." and ".." of 34 bytes each.
  const std::uint8_t* record = records + 68;
  EXPECT_EQ(get_le32(record + 2), 1000 + layout.first_data_sector());
  EXPECT_EQ(record[18], 124);  // 2024 - 1900
  EXPECT_EQ(record[24], 4);    // GMT offset in 15-minute units
}

// Every directory record is dated: the root (in both descriptors and its own "." and "..") with the build
// time in local time, a directory's "." with its entry's time and its ".." with its parent's.
TEST(ImageFrontHeader, DirectoryRecordsOfTheRootAndOfEveryDirectoryCarryDates) {
  Fixture f;
  TDirEntry* sub = f.dir(f.root(), u"sub", "SUB");
  ImageFrontOptions o;
  o.udf_bridge = false;
  const ImageLayout layout = f.prepare(o);  // built at 1700000000 UTC, one hour east of UTC
  const std::vector<std::uint8_t> header = layout.build_header({});
  const std::vector<std::uint8_t> built = {123, 11, 14, 23, 13, 20, 4};  // 2023-11-14 23:13:20 local
  const std::vector<std::uint8_t> entry = {124, 5, 17, 13, 45, 30, 4};   // the directory entry's time
  // The 7 date bytes of a directory record start at its byte 18: years since 1900, month, day,
  // hour, minute, second, offset.
  auto date_at = [&](std::size_t record) {
    return std::vector<std::uint8_t>(header.begin() + static_cast<std::ptrdiff_t>(record + 18),
                                     header.begin() + static_cast<std::ptrdiff_t>(record + 25));
  };
  // The root record sits at byte 156 of each volume descriptor.
  EXPECT_EQ(date_at(16 * 2048 + 156), built) << "primary descriptor's root record";
  EXPECT_EQ(date_at(17 * 2048 + 156), built) << "Joliet descriptor's root record";
  for (const bool joliet : {false, true}) {
    SCOPED_TRACE(joliet ? "Joliet" : "ISO 9660");
    const auto& plans = layout.dir_plans();
    const auto records_of = [&](const ImageLayout::DirPlan& plan) {
      // The Joliet tree has its own records, so its address comes from the plan; both addresses
      // count from their directory area's first sector.
      const std::uint32_t address = joliet ? plan.joliet_address : plan.dir->Address;
      return std::size_t{layout.directory_area_sector(joliet) + address} * 2048;
    };
    const std::size_t root = records_of(plans[layout.dir_index(f.root())]);
    const std::size_t child = records_of(plans[layout.dir_index(sub)]);
    EXPECT_EQ(date_at(root), built) << "root .";
    // The root's ".." names the root itself, so it carries the build time too.
    EXPECT_EQ(date_at(root + 34), built) << "root ..";
    EXPECT_EQ(date_at(root + 68), entry) << "the record of sub in the root";
    EXPECT_EQ(date_at(child), entry) << "sub .";
    EXPECT_EQ(date_at(child + 34), built) << "sub ..";
  }
}

// The validation entry sums to zero over its 16 little-endian words; media type follows the image
// size (1228800, 1474560 and 2949120 bytes give 1, 2 and 3, others 0), and with type 0 the count
// is 512-byte units, 2048 / 512 = 4.
TEST(ImageFrontHeader, BootCatalogMediaTypesAndChecksum) {
  struct Case {
    std::uint64_t bytes;
    std::uint8_t media;
    std::uint16_t count;
  };
  for (const Case c : {Case{2048, 0, 4}, Case{1228800, 1, 1}, Case{1474560, 2, 1}, Case{2949120, 3, 1}}) {
    std::uint8_t catalog[2048];
    encode_boot_catalog(c.bytes, 300, catalog);
    EXPECT_EQ(catalog[0], 1);
    EXPECT_EQ(catalog[30], 0x55);
    EXPECT_EQ(catalog[31], 0xAA);
    std::uint16_t sum = 0;
    for (int i = 0; i < 32; i += 2) sum = static_cast<std::uint16_t>(sum + get_le16(catalog + i));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(catalog[32], 0x88);
    EXPECT_EQ(catalog[33], c.media);
    EXPECT_EQ(get_le16(catalog + 38), c.count);
    EXPECT_EQ(get_le32(catalog + 40), 300u);
  }
}

TEST(ImageFrontHeader, HiddenEntriesAndFilesOfFourGibibytesAndMore) {
  Fixture f;
  TFileEntry* hidden = f.file(f.root(), u"h", "H.", 10);
  hidden->attributes = kAttributeHidden;
  TDirEntry* secret = f.dir(f.root(), u"s", "S");
  f.file(f.root(), u"z", "Z.", (std::int64_t{1} << 32) + 4096);  // 4 GiB + 4 KiB: two records
  // Before prepare Files is in creation order: h, the entry of s, z.
  f.root()->Files[1]->attributes |= kAttributeHidden;              // the directory entry "s"
  (void)secret;
  const ImageLayout layout = f.prepare(plain());
  const std::vector<std::uint8_t> header = layout.build_header({});
  const std::uint8_t* r = header.data() + layout.directory_area_sector(false) * 2048 + 68;
  EXPECT_EQ(r[25], kRecordHidden);  // H.
  // Byte 0 of a record is its length, which steps to the next record.
  r += r[0];
  EXPECT_EQ(r[25], kRecordHidden | kRecordDirectory);  // S
  r += r[0];
  // The file passes the largest single extent, so its first record carries the multi-extent flag
  // at the largest size and the second the rest, in the extent right after the first.
  EXPECT_EQ(r[25], kRecordMultiExtent);  // Z. first extent
  EXPECT_EQ(get_le32(r + 10), kMaxIsoExtentBytes);
  const std::uint32_t first_extent = get_le32(r + 2);
  r += r[0];
  EXPECT_EQ(r[25], 0);
  EXPECT_EQ(r[33], 'Z');
  EXPECT_EQ(get_le32(r + 10), (std::uint64_t{1} << 32) + 4096 - kMaxIsoExtentBytes);
  EXPECT_EQ(get_le32(r + 2), first_extent + kMaxIsoExtentBytes / 2048);
}

TEST(ImageFrontNames, LongNamesAreCutAndStayUnique) {
  const std::u16string a = std::u16string(150, u'a') + u".txt";
  const std::u16string b = std::u16string(150, u'a') + u"b.txt";
  const std::u16string c = u"short.txt";
  const std::vector<std::u16string_view> names{a, b, c};
  // fit_unique_names lists only names it changed, each with its index in the input.
  const std::vector<FittedName> fitted = fit_unique_names(names, fits_joliet);
  ASSERT_EQ(fitted.size(), 2u) << "a name that fits is not listed";
  EXPECT_EQ(fitted[0].index, 0u);
  EXPECT_EQ(fitted[1].index, 1u);
  EXPECT_EQ(fitted[0].name.size(), kMaxJolietUnits);
  EXPECT_EQ(fitted[1].name.size(), kMaxJolietUnits);
  EXPECT_NE(fitted[0].name, fitted[1].name);
  // 150 + 4 units cut to 110 keeps ".txt" and 106 'a's.
  EXPECT_EQ(fitted[0].name, std::u16string(106, u'a') + u".txt") << "cut before its extension";
  EXPECT_TRUE(fitted[1].name.ends_with(u"ab.txt")) << "cut in its middle, so its end keeps it apart";
  // Names that a cut still makes equal are numbered.
  const std::u16string d = std::u16string(150, u'a') + u"b" + std::u16string(10, u'a') + u".txt";
  const std::vector<std::u16string_view> twins{a, d};
  const std::vector<FittedName> numbered = fit_unique_names(twins, fits_joliet);
  ASSERT_EQ(numbered.size(), 2u);
  EXPECT_NE(numbered[0].name, numbered[1].name);
  EXPECT_TRUE(numbered[1].name.ends_with(u"~1.txt"));
  // A surrogate pair is never split.
  std::u16string emoji;
  // 60 characters outside the BMP are 120 UTF-16 units; the cut at 110 ends on a low surrogate, so
  // no pair is broken.
  for (int i = 0; i < 60; ++i) emoji += u"\U0001F600";
  const std::vector<std::u16string_view> wide{emoji};
  const std::u16string cut = fit_unique_names(wide, fits_joliet).at(0).name;
  EXPECT_EQ(cut.size(), 110u);
  EXPECT_TRUE(cut.back() >= 0xDC00 && cut.back() <= 0xDFFF);
  // Joliet is UCS-2: characters outside the BMP become "_", and the names stay apart, also from a name
  // that is already "_.txt" and so is kept.
  const std::u16string smile = u"\U0001F600.txt", grin = u"\U0001F601.txt", plain = u"_.txt";
  // "_.txt" (index 0) needs no change and is not listed; the two mapped names would equal it, so
  // both get numbers.
  const std::vector<FittedName> ucs2 = fit_unique_names({plain, smile, grin}, fits_joliet, joliet_characters);
  ASSERT_EQ(ucs2.size(), 2u);
  EXPECT_EQ(ucs2[0].index, 1u);
  EXPECT_EQ(ucs2[0].name, u"_~1.txt");
  EXPECT_EQ(ucs2[1].name, u"_~2.txt");
}

// Two layouts from one fixture and the same options still get different 16-character identifiers.
TEST(ImageFrontLayout, EachImageGetsItsOwnUdfVolumeSetIdentifier) {
  Fixture f;
  ImageFrontOptions o;
  o.udf_bridge = true;
  const ImageLayout one = f.prepare(o);
  const ImageLayout two = f.prepare(o);
  EXPECT_EQ(one.udf_volume_set_identifier().size(), 16u);
  EXPECT_NE(one.udf_volume_set_identifier(), two.udf_volume_set_identifier());
  EXPECT_NE(one.udf_volume_set_identifier(), "0CFE90CB");
}

// Joliet stays at its default; only the UDF bridge and its wide label are set.
ImageFrontOptions with_udf() {
  ImageFrontOptions o;
  o.udf_bridge = true;
  o.volume_label_w = u"UDF";
  return o;
}

// Drains the UDF area writer until write_blocks returns 0; the total must equal udf_area_blocks()
// sectors.
std::vector<std::uint8_t> udf_area(const ImageLayout& layout) {
  std::vector<std::uint8_t> area(std::size_t{layout.udf_area_blocks()} * 2048);
  UdfAreaWriter writer = layout.udf_area({});
  // In packets of 3 blocks, as the cache thread may ask for any count.
  std::size_t at = 0;
  while (const std::uint32_t n = writer.write_blocks(area.data() + at, 3)) at += std::size_t{n} * 2048;
  EXPECT_EQ(at, area.size());
  return area;
}

TEST(ImageFrontUdf, RootOnlyAreaAndIntegrityCounts) {
  Fixture f;
  const ImageLayout layout = f.prepare(with_udf());
  const std::vector<std::uint8_t> area = udf_area(layout);
  ASSERT_EQ(area.size(), 2u * 2048);
  EXPECT_EQ(get_le16(area.data()), kTagFileEntry);
  // UDF tag locations count from the partition start, sector 257, so sector numbers minus 257 are
  // partition blocks.
  EXPECT_EQ(get_le32(area.data() + 12), layout.udf_area_sector() - 257);  // tag location: partition block
  EXPECT_EQ(get_le32(area.data() + 160), 0u);                             // the root's unique ID
  const std::uint8_t* parent = area.data() + 2048;
  EXPECT_EQ(get_le16(parent), kTagFileIdentifier);
  // Characteristics 10 are the directory bit (2) and the parent bit (8).
  EXPECT_EQ(parent[18], 10);  // directory + parent
  EXPECT_EQ(get_le32(parent + 24), layout.udf_area_sector() - 257);  // points at the root itself

  const std::vector<std::uint8_t> header = layout.build_header({});
  const std::uint8_t* lvid = header.data() + 64 * 2048;
  EXPECT_EQ(get_le16(lvid), kTagLogicalVolumeIntegrity);
  // 1 directory + 0 files + 16 = 17, the first unique ID after those given out.
  EXPECT_EQ(get_le32(lvid + 40), 17u);        // next unique ID: directories + files + 16
  EXPECT_EQ(get_le32(lvid + 88 + 32), 0u);    // files
  EXPECT_EQ(get_le32(lvid + 88 + 36), 1u);    // directories, the root included
  // Anchor at 256, the last sector's anchor from final_anchor(); both point at the two sequences.
  const std::uint8_t* anchor = header.data() + 256 * 2048;
  EXPECT_EQ(get_le16(anchor), kTagAnchor);
  EXPECT_EQ(get_le32(anchor + 20), 32u);
  EXPECT_EQ(get_le32(anchor + 28), 48u);
  const auto last = layout.final_anchor({});
  // The last anchor's tag location is the image's last sector, and byte 4 holds its tag checksum.
  EXPECT_EQ(get_le32(last.data() + 12), layout.total_image_size() - 1);
  EXPECT_EQ(last[4], udf_tag_checksum(last.data()));
}

TEST(ImageFrontUdf, IdentifiersRunAcrossBlocksAndEntriesGetUniqueIds) {
  Fixture f;
  // 60 names of 20 units outside Latin-1: identifiers of 38 + 41 rounded to 80 bytes; 40 + 4800 bytes.
  std::vector<TFileEntry*> files;
  for (int i = 0; i < 60; ++i) {
    std::u16string name(20, u'Ж');
    // Varying the first two characters by i % 32 and i / 32 keeps all 60 names apart.
    name[0] = static_cast<char16_t>(u'А' + i % 32);
    name[1] = static_cast<char16_t>(u'А' + i / 32);
    char short_name[16];
    std::snprintf(short_name, sizeof short_name, "F%05d.", i);
    files.push_back(f.file(f.root(), name, short_name, i == 0 ? 0 : 100));
  }
  const ImageLayout layout = f.prepare(with_udf());
  EXPECT_EQ(f.root()->UDFDirInfo.InformationLength, 4840u);
  // One root file entry, 3 blocks of identifiers (4840 bytes rounded up), and one file entry per
  // file.
  EXPECT_EQ(layout.udf_area_blocks(), 1u + 3u + 60u);
  const std::vector<std::uint8_t> area = udf_area(layout);
  // Walk the identifiers: each one's tag location is the block it starts in; no padding at block ends.
  const std::uint32_t data_block = layout.udf_area_sector() + 1 - 257;
  std::size_t offset = 2048;
  std::set<std::uint32_t> unique_ids;
  for (int i = 0; i <= 60; ++i) {
    const std::uint8_t* fid = area.data() + offset;
    ASSERT_EQ(get_le16(fid), kTagFileIdentifier) << i;
    EXPECT_EQ(get_le32(fid + 12), data_block + (offset - 2048) / 2048) << i;
    EXPECT_EQ(get_le16(fid + 8), udf_crc16(fid + 16, get_le16(fid + 10))) << i;
    if (i > 0) {
      EXPECT_EQ(fid[19], 41);
      unique_ids.insert(get_le32(fid + 32));  // the long_ad's implementation use: the entry's unique ID
    }
    // Identifiers are packed back to back, so one may straddle a block boundary; its tag location
    // is the block where it starts.
    offset += i == 0 ? 40 : 80;
  }
  EXPECT_EQ(unique_ids.size(), 60u);
  // Unique IDs of entries start at 16.
  EXPECT_EQ(*unique_ids.begin(), 16u);
  // File entries follow in list order; the empty file has no allocation descriptor.
  const std::uint8_t* first = area.data() + 4 * 2048;
  EXPECT_EQ(get_le16(first), kTagFileEntry);
  EXPECT_EQ(get_le32(first + 56), 0u);
  EXPECT_EQ(get_le32(first + 172), 0u);
  const std::uint8_t* second = area.data() + 5 * 2048;
  EXPECT_EQ(get_le32(second + 172), 8u);
  EXPECT_EQ(get_le32(second + 176), 100u);
  EXPECT_EQ(get_le32(second + 180), layout.first_data_sector() + files[1]->Address - 257);
}

}  // namespace
}  // namespace sorvin::burner
