/*
 * Tests how long UTF-16 names become 8.3 identifiers. short_name_candidate gives one upper-case
 * candidate built from d-characters. ShortNameTable hands out unique identifiers and numbers any
 * candidate that is already taken with an _N suffix cut into its base. The table keeps its state
 * from one assign call to the next, and clear empties it.
 */
#include "burner/engine/short_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sorvin::burner {
namespace {

// Accepts upper-case letters, digits, the underscore and the dot separator; an empty id passes.
bool all_d_characters(const std::string& id) {
  for (char c : id) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) return false;
  }
  return true;
}

struct CandidateCase {
  const char* label;
  std::u16string long_name;
  ShortNameKind kind;
  std::string expected;
};

TEST(ShortNameCandidate, MapsNamesToDCharacters) {
  const CandidateCase cases[] = {
      {"plain 8.3 keeps", u"readme.txt", ShortNameKind::File, "README.TXT"},
      {"no extension gets a dot", u"README", ShortNameKind::File, "README."},
      {"directory has no dot", u"README", ShortNameKind::Directory, "README"},
      {"long name cut to 8.3", u"Quarterly report final.doc", ShortNameKind::File, "QUARTERL.DOC"},
      {"long extension cut to 3", u"page.html", ShortNameKind::File, "PAGE.HTM"},
      {"inner dots dropped", u"my.file.name.txt", ShortNameKind::File, "MYFILENA.TXT"},
      {"leading dot is no extension", u".bashrc", ShortNameKind::File, "BASHRC."},
      {"accents dropped", u"\u00e9t\u00e9 \u00e0 Z\u00fcrich.flac", ShortNameKind::File, "ETEAZURI.FLA"},
      {"cyrillic becomes underscores", u"\u041c\u0443\u0437\u044b\u043a\u0430.mp3", ShortNameKind::File,
       "______.MP3"},
      {"one underscore per astral code point", u"\U0001F3B5x.ogg", ShortNameKind::File, "_X.OGG"},
      {"punctuation becomes underscore", u"a-b+c(1).wav", ShortNameKind::File, "A_B_C_1_.WAV"},
      {"nothing left", u"...", ShortNameKind::File, "_."},
      {"directory with dots", u"photos.2020", ShortNameKind::Directory, "PHOTOS20"},
      {"trailing dot", u"name.", ShortNameKind::File, "NAME."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(short_name_candidate(c.long_name, c.kind), c.expected) << c.label;
  }
}

TEST(ShortNameTable, CollisionsGetNumberedNames) {
  ShortNameTable table;
  // Numbering cuts the base so that base, underscore and number fit in eight characters: QUARTERL
  // becomes QUARTE_1, then QUARTE_2.
  EXPECT_EQ(table.assign(u"Quarterly report final.doc", ShortNameKind::File), "QUARTERL.DOC");
  EXPECT_EQ(table.assign(u"Quarterly report draft.doc", ShortNameKind::File), "QUARTE_1.DOC");
  EXPECT_EQ(table.assign(u"Quarterly results.doc", ShortNameKind::File), "QUARTE_2.DOC");
  // A natural name that equals a numbered one is numbered in turn.
  EXPECT_EQ(table.assign(u"QUARTE_1.DOC", ShortNameKind::File), "QUARTE_3.DOC");
  // Short names need no cutting.
  EXPECT_EQ(table.assign(u"a.txt", ShortNameKind::File), "A.TXT");
  // The suffix is appended to the one-letter base A, with no letter given up.
  EXPECT_EQ(table.assign(u"A.TXT", ShortNameKind::File), "A_1.TXT");
}

TEST(ShortNameTable, FileWithoutExtensionAndDirectoryOfSameNameDiffer) {
  ShortNameTable table;
  EXPECT_EQ(table.assign(u"README", ShortNameKind::Directory), "README");
  // The file's candidate README. differs from the directory's README, yet the file is still
  // numbered, and the table then reports README. as taken.
  EXPECT_EQ(table.assign(u"readme", ShortNameKind::File), "README_1.");
  EXPECT_TRUE(table.contains("README."));
}

TEST(ShortNameTable, TenThousandCollidingNamesStayUniqueAndValid) {
  ShortNameTable table;
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    // The added character is always x, so all 10000 calls collide on one candidate; numbers reach
    // four digits, which leaves room for a base of three letters.
    const std::string id = table.assign(u"same long name " + std::u16string(1, u'x') + u".data", ShortNameKind::File);
    EXPECT_TRUE(seen.insert(id).second) << id;
    EXPECT_TRUE(all_d_characters(id)) << id;
    const auto dot = id.find('.');
    ASSERT_NE(dot, std::string::npos);
    EXPECT_LE(dot, 8u) << id;
    EXPECT_LE(id.size() - dot - 1, 3u) << id;
  }
  // After clear, the first identifier handed out is no longer held.
  table.clear();
  EXPECT_FALSE(table.contains("SAMELONG.DAT"));
}

}  // namespace
}  // namespace sorvin::burner
