// The burn and image flows of the page over virtual drives: image build, image burn, the two-pass burn
// and test write, each refusal, abort, a write error, and the done lines.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include "burner/engine/disc_burner.h"
#include "platform/fs/file_stream.h"
#include "app/other_forms.h"
#include "page_fixture.h"
#include "support/command_output.h"
#include "support/current_folder.h"
#include "support/small_disk.h"

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;

class Flows : public PageFixture {
 protected:
  std::vector<std::string> some_files() {
    return {write_file("music/one.wav", 300'000, 'a'), write_file("music/two.flac", 150'000, 'k'),
            write_file("music/three.mp3", 70'000, 'q')};
  }
  bool starts_with(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }
  int lines_starting(const std::string& prefix) {
    int count = 0;
    for (const auto& line : messages()) count += starts_with(line, prefix) ? 1 : 0;
    return count;
  }
  // One drive holding `medium`, chosen, and some_files() in the burn list.
  void start_with_files(const std::string& medium) {
    start({medium});
    window().CBoxCD.user_select(0);
    add_files(some_files());
  }
  // A fresh program over fresh drive and public folders, for a test that runs its flow once per case.
  void restart(std::vector<std::string> media) {
    program_.reset();
    process_ends_ = 0;
    fs::remove_all(path("drives"));
    fs::remove_all(path("public"));
    fs::create_directories(path("drives"));
    start(std::move(media));
  }
  // Starts a two-pass burn and waits until its second pass writes.
  void burn_to_second_pass() {
    window().SpBtnBurn.Click();
    ASSERT_TRUE(pump_until([&] { return !window().BldISO && window().BurnProgress; }))
        << "the second pass starts by itself";
  }
  // Closes the window while a job runs; the close notice is pumped until its own timer closes it once the job
  // has ended. True when the notice came while the job still ran.
  bool close_waits_for_the_job() {
    auto& w = window();
    bool waited = false;
    dialogs_.on_modal([&](forms::Form& notice) {
      waited = w.BurnProgress;
      EXPECT_TRUE(pump_until([&] { return notice.modal_result() != forms::ModalResult::None; }));
    });
    w.SpBtnClose.user_click();
    return waited;
  }
};

TEST_F(Flows, ImageBuildNamesTheFileAsksBeforeReplacingAndDoesNotEject) {
  start({"mtCDR"});
  auto& w = window();
  add_files(some_files());
  dialogs_.choose({path("backup")});
  w.SpBtnBuildISO.Click();
  EXPECT_TRUE(w.BurnProgress);
  EXPECT_TRUE(w.OnlyISO);
  EXPECT_TRUE(w.PanelAbort.Enabled()) << "an image build can be aborted";
  EXPECT_FALSE(w.PanelEjectBtns.Enabled());
  EXPECT_EQ(w.sISOFileName, path("backup.iso"));
  ASSERT_TRUE(finish_job());
  EXPECT_TRUE(has_message("Building ISO image file. Start."));
  EXPECT_EQ(lines_starting("Writing done. Elapsed time: "), 1);
  EXPECT_TRUE(fs::is_regular_file(path("backup.iso")));
  EXPECT_GT(fs::file_size(path("backup.iso")), 520'000u);
  EXPECT_EQ(w.CBoxBurnDrive.ItemIndex(), w.CBoxCD.ItemIndex());
  EXPECT_TRUE(w.sISOFileName.empty());
  EXPECT_FALSE(w.TimerWrite.Enabled());

  // 'backup.ISO' is used as it stands; No to the replace question leaves the file and starts nothing.
  fs::copy_file(path("backup.iso"), path("backup.ISO"));
  const auto before = fs::last_write_time(path("backup.ISO"));
  dialogs_.choose({path("backup.ISO")});
  dialogs_.answer(forms::ModalResult::No);
  w.SpBtnBuildISO.Click();
  EXPECT_EQ(dialogs_.texts().back(), "File name already exists! Do you want to replace existing file \" backup.ISO \"?");
  EXPECT_FALSE(w.BurnProgress);
  EXPECT_EQ(fs::last_write_time(path("backup.ISO")), before);

  // Yes, but another program has the file open: it is not replaced and nothing starts.
  {
    const FileStream holder = FileStream::open(path("backup.ISO"), fmOpenReadWrite | fmShareExclusive);
    dialogs_.choose({path("backup.ISO")});
    dialogs_.answer(forms::ModalResult::Yes);
    w.SpBtnBuildISO.Click();
    EXPECT_EQ(dialogs_.texts().back(),
              "The file is either read only file or it is used in another process. Sorvin can not replace this file.");
    EXPECT_FALSE(w.BurnProgress);
    EXPECT_FALSE(w.InUse);
    EXPECT_TRUE(w.sISOFileName.empty());
  }
  EXPECT_EQ(fs::last_write_time(path("backup.ISO")), before);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Links planted at every name an image build could write (the target, and the part-file name of earlier
// versions): the build fails saying why, and the file they point at is not changed.
TEST_F(Flows, LinksPlantedAtEveryNameAnImageBuildCouldUseChangeNothingOutsideIt) {
  start({"mtCDR"});
  auto& w = window();
  add_files(some_files());
  const std::string victim = write_text("elsewhere/victim.txt", "somebody's file");
  fs::create_directories(path("images"));
  for (const char* name : {"images/backup.iso", "images/backup.iso.part"}) fs::create_symlink(victim, path(name));
  dialogs_.choose({path("images/backup.iso")});
  dialogs_.answer(forms::ModalResult::Yes);
  w.SpBtnBuildISO.Click();
  ASSERT_TRUE(finish_job());
  EXPECT_TRUE(has_message("Error creating file \\" + path("images/backup.iso") + "\\ (\"" + path("images/backup.iso") +
                          "\" is not a regular file, so it was not replaced.)"))
      << ::testing::PrintToString(messages());
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "somebody's file");
  EXPECT_TRUE(fs::is_symlink(path("images/backup.iso")));
  EXPECT_EQ(std::distance(fs::directory_iterator(path("images")), fs::directory_iterator()), 2)
      << "nothing but the planted links";
}

TEST_F(Flows, ARefusedImageBuildIsReportedOnceWithItsReason) {
  start({"mtCDR"});
  auto& w = window();
  add_files(some_files());
  dialogs_.choose({path("no/such/folder/out")});
  w.SpBtnBuildISO.Click();
  ASSERT_TRUE(finish_job(5000));
  pump_until([] { return false; }, 200);  // a stray done event would come now
  EXPECT_EQ(lines_starting("Building ISO image file failed. Error: "), 1) << ::testing::PrintToString(messages());
  EXPECT_FALSE(has_message("Unknown/No Error!"));
  EXPECT_EQ(lines_starting("Writing done"), 0);
  EXPECT_FALSE(w.BurnProgress);
  EXPECT_FALSE(w.OnlyISO);
}

// Without a usable temporary folder (a link planted in its place, a full one) no image is built, neither
// the user's nor the two-pass burn's temporary one: a kill would leave its part folder for good. The red
// line names the folder and says why; nothing is written beside the image or into the current folder.
TEST_F(Flows, WithoutAUsableTemporaryFolderNoImageIsBuiltAndTheLineSaysWhy) {
  const sorvin::testing::CurrentFolder here(path("here"), {"Sorvin4ISO.iso", "Sorvin4Burner.log"});
  const auto before = here.contents();
  const std::string temp = path("runtime/sorvin");
  const std::string image = path("images/out.iso");
  fs::create_directories(path("images"));
  std::unique_ptr<sorvin::testing::SmallDisk> disk;
  struct Case {
    const char* label;
    std::function<bool()> plant;     // false: the machine does not allow it (not root)
    std::function<void()> after_start;
    std::string build_reason, first_pass_reason;
  };
  const std::string link = "The temporary folder \"" + temp + "\" is a symbolic link, which Sorvin does not follow.";
  const std::string full = "(Cannot write into the temporary folder \"" + temp + "/\": No space left on device)";
  const Case cases[] = {
      {"a planted link",
       [&] {
         fs::create_directory_symlink(path("images"), temp);
         return true;
       },
       [] {}, link, link},
      {"a full temporary folder",
       [&] {
         fs::create_directory(temp);
         disk = std::make_unique<sorvin::testing::SmallDisk>(temp, "16k");
         return disk->mounted();
       },
       [&] {
         std::ofstream filler(temp + "/filler", std::ios::binary);
         for (int i = 0; i < 16 && filler.good(); ++i) filler << std::string(4096, 'x') << std::flush;
       },
       "Error creating file \\" + image + "\\ " + full, "Error creating file \\" + temp + "/Sorvin4ISO.iso\\ " + full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    program_.reset();
    disk.reset();
    fs::remove_all(temp);
    if (!c.plant()) {
      std::cout << "[ SKIPPED  ] " << c.label << ": " << disk->why_not() << "\n";
      continue;
    }
    restart({"mtCDR"});
    c.after_start();
    auto& w = window();
    w.CBoxCD.user_select(0);
    add_files(some_files());
    dialogs_.choose({path("images/out")});
    w.SpBtnBuildISO.Click();
    ASSERT_TRUE(finish_job(5000));
    EXPECT_TRUE(has_message("Building ISO image file failed. Error: " + c.build_reason))
        << ::testing::PrintToString(messages());
    w.SpBtnBurn.Click();
    ASSERT_TRUE(finish_job(5000));
    EXPECT_TRUE(has_message("Geting required free disc space failed. Error: " + c.first_pass_reason))
        << ::testing::PrintToString(messages());
    EXPECT_FALSE(w.BldISO);
    EXPECT_FALSE(w.OnlyISO);
    EXPECT_EQ(lines_starting("Writing"), 0) << ::testing::PrintToString(messages());
    EXPECT_TRUE(fs::is_empty(path("images"))) << "no image and no part folder beside it";
  }
  program_.reset();
  disk.reset();
  EXPECT_EQ(here.contents(), before);
}

TEST_F(Flows, EveryBurnListFileTheLayoutLeavesOutIsNamedInRed) {
  start({"mtCDR"});
  auto& w = window();
  const std::string kept = write_file("a/same.wav", 1000);
  const std::string twin = write_file("b/same.wav", 1000, 'z');
  const std::string moved = write_file("c/moved.wav", 1000);
  add_files({kept, twin, moved});
  fs::remove(moved);
  dialogs_.choose({path("out.iso")});
  w.SpBtnBuildISO.Click();
  ASSERT_TRUE(finish_job());
  const auto lines = messages();
  const std::string twin_line = "'" + twin + "' left out: an entry of the same name is already in \\.";
  const std::string moved_line = "'" + moved + "' left out: it does not exist or cannot be read.";
  for (const std::string& left_out : {twin_line, moved_line}) {
    const auto at = std::find(lines.begin(), lines.end(), left_out);
    ASSERT_NE(at, lines.end()) << left_out << ::testing::PrintToString(lines);
    EXPECT_EQ(at[-1], "Failed to add file to disc layout.");
  }
  for (const std::string& line : lines) EXPECT_EQ(line.find(kept), std::string::npos) << line;
}

// A folder in the burn list is laid out whole but for what cannot go onto a disc, each named with why.
TEST_F(Flows, WhatAFolderOfTheBurnListLeavesOutIsListedWithTheReason) {
  start({"mtCDR"});
  auto& w = window();
  const std::string song = write_file("album/song.wav", 1000);
  const std::string folder = fs::path(song).parent_path().string();
  fs::create_directory_symlink("/etc", folder + "/etc");
  fs::create_symlink(write_file("elsewhere/notes.txt", 100), folder + "/notes.txt");
  fs::create_symlink("song.wav", folder + "/again.wav");
  w.LBoxBurnShortCut.Add(folder);
  w.LBoxBurnList.Add("album");
  dialogs_.choose({path("out.iso")});
  w.SpBtnBuildISO.Click();
  ASSERT_TRUE(finish_job());
  const auto lines = messages();
  const std::string real = fs::canonical(path("elsewhere")).string();
  const std::vector<std::string> expected = {
      "Failed to add file to disc layout.",
      "'" + folder + "/etc' left out: it is a link to /etc, outside the folder added.",
      "Failed to add file to disc layout.",
      "'" + folder + "/notes.txt' left out: it is a link to " + real + "/notes.txt, outside the folder added.",
      "Building ISO image file. Start."};
  ASSERT_GE(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(lines_starting("Writing done. Elapsed time: "), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(sorvin::testing::capture_output("isoinfo -J -f -i '" + path("out.iso") + "' | sort"), "/again.wav\n/song.wav");
}

TEST_F(Flows, RefusalsSayWhyAndStartNothing) {
  start({"", "audio", "mtCDR"});
  auto& w = window();
  // Empty list.
  w.CBoxCD.user_select(2);
  w.SpBtnBurn.Click();
  EXPECT_EQ(dialogs_.texts().back(), "There is no file added to the BurnerFileList!");
  w.SpBtnBuildISO.Click();
  EXPECT_EQ(dialogs_.texts().back(),
            "There is no file added to the BurnerFileList! Sorvin is unable to build the ISO image file.");
  add_files(some_files());
  // Busy.
  w.Ripping = true;
  for (forms::SpeedButton* button : {&w.SpBtnBurn, &w.SpBtnBurnISO, &w.SpBtnBuildISO}) {
    dialogs_.clear_log();
    button->Click();
    EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"Sorvin is busy, please try again later."})) << button->Name();
  }
  w.Ripping = false;
  // An empty tray, then a disc with a session: the box, then the tray ejected.
  w.CBoxCD.user_select(0);
  w.SpBtnBurn.Click();
  EXPECT_EQ(dialogs_.texts().back(), "Please insert a writable disc in the selected Optical drive  (D) and try again.");
  EXPECT_EQ(messages().back(), "The disc tray is ejected.");
  w.CBoxCD.user_select(1);
  w.SpBtnBurnISO.Click();
  EXPECT_EQ(dialogs_.texts().back(),
            "The disc in Optical drive  (E) is not empty. Please insert a writable disc and try again.");
  EXPECT_FALSE(w.BurnProgress);
  EXPECT_FALSE(engine().job_running());
}

TEST_F(Flows, ImageBurnRefusesInvalidOversizeAndTooLargeImages) {
  start({"mtCDR"});
  auto& w = window();
  w.CBoxCD.user_select(0);
  const double free_mib = engine().FreeBlocksOnDisc() / 512.0;
  struct Row {
    std::uint64_t bytes;
    const char* box;
  } rows[] = {
      {0, "Invalid ISO file!"},
      {4701ull * 1048576, "ISO file burning larger then 4701MB not supported."},
      {static_cast<std::uint64_t>(free_mib * 1048576), "Not enough of writable free disc space!"},  // equal
  };
  for (const Row& row : rows) {
    const std::string image = path("image.iso");
    std::ofstream(image).close();
    fs::resize_file(image, row.bytes);
    dialogs_.choose({image});
    dialogs_.clear_log();
    w.SpBtnBurnISO.Click();
    EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{row.box}));
    EXPECT_FALSE(w.BurnProgress);
  }
}

TEST_F(Flows, ImageBurnTakesAnImageJustBelowTheLimitWhenTheDiscHoldsIt) {
  start({"mtBDR"});
  auto& w = window();
  w.CBoxCD.user_select(0);
  ASSERT_GT(engine().FreeBlocksOnDisc() / 512.0, 4701.0);
  const std::string image = path("large.iso");
  std::ofstream(image).close();
  fs::resize_file(image, static_cast<std::uintmax_t>(4700.9 * 1048576) / 2048 * 2048);  // sparse
  dialogs_.choose({image});
  dialogs_.clear_log();
  w.SpBtnBurnISO.Click();
  EXPECT_TRUE(dialogs_.texts().empty()) << dialogs_.texts().front();
  EXPECT_TRUE(w.BurnProgress);
  EXPECT_TRUE(has_message("Writing ISO image to disc. Start.")) << ::testing::PrintToString(messages());
  EXPECT_GT(w.SizeISOMB, 4700.8);
  engine().AbortOperation();  // 4.7 GB need not be written to show that the write starts
  ASSERT_TRUE(finish_job());
}

// An abort ends the job through its done event with the error lines; an aborted image build leaves no image
// file and keeps the tray shut, an aborted first pass starts no second one.
TEST_F(Flows, AbortDuringAnImageBuildOrAFirstPassEndsTheJob) {
  for (const bool image_build : {true, false}) {
    SCOPED_TRACE(image_build ? "image build" : "first pass");
    restart({"mtCDR"});
    auto& w = window();
    w.CBoxCD.user_select(0);
    // Large enough (sparse) that the build is still running when the abort comes.
    const std::string big = path("music/big.wav");
    fs::create_directories(path("music"));
    std::ofstream(big).close();
    fs::resize_file(big, 400u * 1024 * 1024);
    add_files({big});
    if (image_build) {
      dialogs_.choose({path("aborted")});
      w.SpBtnBuildISO.Click();
    } else {
      w.SpBtnBurn.Click();
    }
    ASSERT_TRUE(w.BurnProgress);
    ASSERT_TRUE(w.PanelAbort.Enabled());
    w.SpBtnAbortBurn.Click();
    ASSERT_TRUE(finish_job());
    pump_until([] { return false; }, 300);  // a second pass, were one started, would show now
    EXPECT_EQ(lines_starting("Writing done with error! Elapsed time: "), 1) << ::testing::PrintToString(messages());
    EXPECT_EQ(lines_starting("Writing done. "), 0);
    EXPECT_FALSE(has_message("Writing to disc. Start."));
    EXPECT_FALSE(w.BurnProgress);
    EXPECT_FALSE(w.BldISO);
    EXPECT_FALSE(w.OnlyISO);
    EXPECT_TRUE(w.sISOFileName.empty());
    EXPECT_EQ(w.CBoxBurnDrive.ItemIndex(), w.CBoxCD.ItemIndex());
    EXPECT_EQ(has_message("The disc tray is ejected."), !image_build) << ::testing::PrintToString(messages());
    if (image_build) {
      EXPECT_FALSE(fs::exists(path("aborted.iso")));
    }
    EXPECT_EQ(w.LBoxBurnList.Count(), 1);
  }
}

// What isoinfo lists of the drive's written blocks (the disc's first track starts at block 0).
std::string listing_of_disc(const fs::path& folder) {
  std::string out;
  const std::string command = "isoinfo -J -f -i '" + (folder / "medium.data").string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

TEST_F(Flows, TwoPassBurnWritesTheBurnListAndEndsWithTheDoneLine) {
  start_with_files("mtCDR");
  auto& w = window();
  w.SpBtnBurn.Click();
  EXPECT_TRUE(w.BurnProgress);
  EXPECT_TRUE(w.BldISO);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Getting required free disc space.", "Preparing to write. Please wait."}));
  ASSERT_TRUE(pump_until([&] { return !w.BldISO && w.BurnProgress; })) << "the second pass starts by itself";
  EXPECT_TRUE(has_message("Writing to disc. Start."));
  EXPECT_FALSE(w.PanelAbort.Enabled()) << "a disc write cannot be aborted from the page";
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(lines_starting("Writing done. Elapsed time: "), 1) << ::testing::PrintToString(messages());
  EXPECT_EQ(lines_starting("Writing done with error!"), 0);
  EXPECT_FALSE(fs::exists(w.sTempDir + "Sorvin4ISO.iso")) << "the temporary image is measured and deleted";
  const std::string listing = listing_of_disc(drive_folder(0));
  for (const char* name : {"/one.wav", "/two.flac", "/three.mp3"}) {
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  }
  EXPECT_EQ(w.LBoxBurnList.Count(), 3);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Flows, TestWriteLeavesTheDiscBlank) {
  start_with_files("mtCDR");
  auto& w = window();
  w.SpBtnTestWrt.Click();
  EXPECT_TRUE(w.BldISOTstWrt);
  ASSERT_TRUE(pump_until([&] { return !w.BldISO && w.BurnProgress; }));
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(lines_starting("Writing done. Elapsed time: "), 1) << ::testing::PrintToString(messages());
  EXPECT_EQ(messages().back(), "The disc tray is ejected.");
  w.SpBtnCloseDrive.Click();  // the disc comes back in
  EXPECT_FALSE(engine().TestWrite());
  EXPECT_EQ(engine().SessionsOnDisc(), 0);
  EXPECT_TRUE(engine().Writable());
}

TEST_F(Flows, AFailedWriteSaysSoWithTheDrivesErrorAndKeepsTheBurnList) {
  std::filesystem::create_directories(drive_folder(0));
  std::ofstream(drive_folder(0) / "faults") << "write_error_lba=40\n";
  start_with_files("mtCDR");
  auto& w = window();
  w.SpBtnBurn.Click();
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(lines_starting("Writing done with error! Elapsed time: "), 1) << ::testing::PrintToString(messages());
  EXPECT_EQ(lines_starting("Writing done. "), 0);
  const auto lines = messages();
  const auto failed = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return starts_with(l, "Writing done with error!"); });
  ASSERT_NE(failed + 1, lines.end());
  EXPECT_EQ(failed[1], "Hardware Error 3072 (sense 0C/00: write error at block 40)") << "the drive's error is quoted";
  EXPECT_EQ(w.LBoxBurnList.Count(), 3);
  EXPECT_FALSE(w.BldISO);
}

TEST_F(Flows, EraseConfirmsReportsTheElapsedTimeAndIgnoresAbort) {
  start({"mtCDRW", "mtCDR"});
  auto& w = window();
  w.CBoxCD.user_select(1);
  w.SpBtnQuickErase.Click();
  EXPECT_EQ(messages(), (std::vector<std::string>{"Burner is unable to erase disc!", "Optical drive  (E) selected!",
                                                 "Disc in Optical drive  (E) is not erasable!"}));
  EXPECT_TRUE(dialogs_.texts().empty()) << "no confirmation for a disc that cannot be erased";
  w.CBoxCD.user_select(0);
  dialogs_.answer(forms::ModalResult::No);
  w.SpBtnFullErase.Click();
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{
                                  "Do you want to full erase the disc? This could take an extended period of time."}));
  EXPECT_FALSE(w.BurnProgress);
  dialogs_.answer(forms::ModalResult::Yes);
  w.SpBtnQuickErase.Click();
  EXPECT_EQ(dialogs_.texts().back(), "All data will be erased from the disc. Do you want to continue?");
  ASSERT_TRUE(w.BurnProgress) << ::testing::PrintToString(messages());
  EXPECT_TRUE(w.TimerErase.Enabled());
  w.SpBtnAbortBurn.Click();  // ignored while erasing
  clock_.advance(90'000);
  ASSERT_TRUE(finish_job());
  EXPECT_TRUE(has_message("Erasing disc. Start."));
  // The time comes from the clock (90 s moved on here, plus the drive's own polling on the virtual clock).
  EXPECT_EQ(lines_starting("Erasing done. Elapsed time: 1min "), 1) << ::testing::PrintToString(messages());
  const auto lines = messages();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Sorvin burner is ready.");
  EXPECT_EQ(lines.back(), "The disc tray is ejected.") << "the tray opens when the erase is done";
  EXPECT_FALSE(w.TimerErase.Enabled());
}

TEST_F(Flows, VerifyRunsAsAJobAndListsEveryFile) {
  start_with_files("mtCDR");
  auto& w = window();
  ASSERT_NO_FATAL_FAILURE(burn_to_second_pass());
  ASSERT_TRUE(finish_job());
  w.SpBtnCloseDrive.Click();  // the burn opened the tray
  w.SpBtnVerify.Click();
  EXPECT_TRUE(w.BurnProgress) << "verification is a job: closing waits for it, nothing starts beside it";
  dialogs_.clear_log();
  w.SpBtnBurn.Click();
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"Sorvin is busy, please try again later."}));
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(lines_starting("Verifying done for "), 3) << ::testing::PrintToString(messages());
  EXPECT_TRUE(has_message("Verifying done, all files okay."));
  EXPECT_FALSE(w.TimerWrite.Enabled()) << "the progress timer stops at the final report";
  EXPECT_FALSE(w.PanelAbort.Enabled());
}

// Each failed file says which failure it is: a file that differs from its source, and a source that is gone
// since the burn (the words for a disc that cannot be read are the engine's, as sorvin-drive shows them).
TEST_F(Flows, VerifySaysWhichFailureEachFailedFileHad) {
  start_with_files("mtCDR");
  auto& w = window();
  ASSERT_NO_FATAL_FAILURE(burn_to_second_pass());
  ASSERT_TRUE(finish_job());
  w.SpBtnCloseDrive.Click();
  write_file("music/two.flac", 150'000, 'z');  // same size, other bytes
  fs::remove(path("music/three.mp3"));
  w.SpBtnVerify.Click();
  ASSERT_TRUE(finish_job());
  const auto lines = messages();
  const auto line = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
  EXPECT_EQ(line("Verifying done for one.wav"), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(line("Verifying failed for two.flac: it differs from its source"), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(line("Verifying failed for three.mp3: its source cannot be opened (No such file or directory)"), 1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(line("Verifying done, at least one file failed!"), 1);
}

TEST_F(Flows, ClosingTheWindowDuringAnEraseOrAVerifyWaitsForItsEnd) {
  enum class Job { Erase, Verify };
  struct Case {
    const char* name;
    Job job;
    const char* last_line;  // the job's own end in the message list
  } cases[] = {
      {"erase", Job::Erase, "Sorvin burner is ready."},
      {"verify", Job::Verify, "Verifying done, all files okay."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart({"mtCDRW"});
    auto& w = window();
    w.CBoxCD.user_select(0);
    add_files(some_files());
    ASSERT_NO_FATAL_FAILURE(burn_to_second_pass());
    ASSERT_TRUE(finish_job());
    w.SpBtnCloseDrive.Click();  // the burn opened the tray
    if (c.job == Job::Erase) {
      dialogs_.answer(forms::ModalResult::Yes);
      w.SpBtnQuickErase.Click();
    } else {
      w.SpBtnVerify.Click();
    }
    ASSERT_TRUE(w.BurnProgress);
    EXPECT_TRUE(close_waits_for_the_job());
    EXPECT_TRUE(has_message(c.last_line)) << ::testing::PrintToString(messages());
    EXPECT_EQ(w.Burner, nullptr);
    EXPECT_EQ(process_ends_, 1);
  }
}

TEST_F(Flows, ClosingTheWindowDuringABurnWaitsForItsEnd) {
  start_with_files("mtCDR");
  auto& w = window();
  ASSERT_NO_FATAL_FAILURE(burn_to_second_pass());
  // The notice says what happens: the burn runs to its end (no abort is sent), then the window closes.
  EXPECT_EQ(program().Form4Warning().LblWait.Caption(),
            "Please wait, Sorvin burner finishes the running operation before closing!");
  EXPECT_TRUE(close_waits_for_the_job());
  EXPECT_EQ(lines_starting("Writing done. Elapsed time: "), 1) << ::testing::PrintToString(messages());
  EXPECT_EQ(w.Burner, nullptr) << "the engine is freed by the second pass";
  EXPECT_EQ(process_ends_, 1);
  w.SpBtnBurn.Click();  // after the engine is gone nothing of the page runs
}

}  // namespace
}  // namespace sorvin::app::testing
