// audio_input.h: the bases of every PCM source of the pipeline (file readers, the CD reader).
//
// An input delivers interleaved little-endian PCM (8-bit unsigned, 16/24/32-bit signed). A "sample" is one
// frame across all channels (SampleSize bytes). Sizes and positions are 64-bit byte counts, -1 = unknown.
// An output pulls from its input on the output's worker while the main thread may read properties, seek or
// flush, so every operation may be called from the main thread or a worker: DataCS (per input) serialises
// Init, Flush, GetData, Seek and _Lock/_Unlock; OpenCS (per file reader) serialises OpenFile/CloseFile.
// Lock order: DataCS before OpenCS. Both are recursive, as the readers re-enter them (Init opens the file).
//
// Ownership: an input owns its decode buffer and its own file stream; a borrowed stream (SetStream) is not
// freed. GetData hands out a pointer into the input's buffer, valid until the next call on the input.
//
// Failure: errors meant for the caller are EAudioException with the user's text. A reader that cannot make
// sense of its file reports Valid() false and delivers nothing; it does not raise. A read error of the
// medium raises from GetData (it is never turned into silence, nor taken for the end), which ends an
// output's run with its text. Every size, count and format field read from a file is checked before it sizes
// anything (pcm_limits.h names the pipeline's limits); a field outside them raises, naming the field.
//
// Damage: a reader that meets damage in its file's data (a frame that does not decode, a hole, a file cut
// short) records it with RecordDamage, once, where it meets it, and then either resynchronises and delivers
// on (the damaged part is left out: never silence in its place) or delivers nothing more. The texts are
// DamagedAtText ("song.flac is damaged at sample 176400") and EndsEarlyText ("song.flac ends early: 176400
// of 352800 samples"), after the reader's own text where it has one ("Sinc lost or corrupt data: ...").
// A reader that stops at damage may instead raise EAudioDamage (audio_exception.h) once everything before
// the damage has been handed out: GetData records its text and ends the delivery.
// The delivery still ends as usual (GetData gives 0 bytes); Damage() then holds the record until the next
// Init. An output's run that ends on such an input ends through its error path: the worker raises the
// record as EAudioException after the last round, so ExceptionMessage holds it (audio_output.h).
// Note: a reader whose file holds all its audio but says so wrongly (a header that understates the audio
// behind it, as a recorder that died leaves it) delivers everything and records a note with RecordNote,
// once a delivery ("rec.wav has a wrong header: ..."). A note does not fail a run: the caller tells it
// beside the result (Note()), which stands. So is a reader's count of float samples beyond full scale that
// its integer samples clip (CountClipped): Note() then ends with one line giving the count of the delivery
// ("mix.wav has 12 float samples beyond full scale (above 1.0 or below -1.0): they were clipped to full
// scale").
//
// What a derived file reader implements (derive from TAudioFileIn, or TAudioTaggedFileIn for tags):
//   OpenFile()   under OpenCS, only while FOpened == 0: FOpened = 1; raise when there is neither a stream nor
//                a name; OpenOwnStream(); FValid = true; read the header; fill FChan, FSR, FBPS, FSize (PCM
//                bytes it will deliver, -1 unknown); a file it cannot read sets FValid false (no raise).
//   CloseFile()  under OpenCS, only while FOpened > 0: free the decoder, CloseOwnStream(), FOpened = 0.
//   GetDataInternal(Buffer, Bytes)  raise "The Stream is not opened" when !Busy; when the buffer is empty
//                (BufEnd < BufStart) decode the next block, BufStart = 1, BufEnd = valid bytes (0 = end);
//                round Bytes down to whole frames, cap it at BufEnd - BufStart + 1, point Buffer at byte
//                BufStart (1-based) and advance BufStart by Bytes. TakeFromBuffer() does the second half.
//   SeekInternal(SampleNum)  move to the absolute frame SampleNum (start sample included), empty the buffer,
//                false when the format cannot seek; may move SampleNum to where it landed.
//   set_property(name, value)  the reader's published properties by their names (optional).
//   Its destructor calls ReleaseOutputs(), then CloseFile() (the base cannot: CloseFile is the derived
//   reader's override, and an output still running must stop before the reader's own parts go).
//   A reader that needs a codec library calls RequireCodecLibrary (codec_binding.h) at the top of OpenFile.
// Properties (BitsPerSample, Channels, ...) read the F-fields under OpenCS after OpenFile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/pipeline/audio_file_stream.h"

namespace sorvin {

class TAudioOutput;

class TAudioInput {
 public:
  TAudioInput();
  virtual ~TAudioInput();
  TAudioInput(const TAudioInput&) = delete;
  TAudioInput& operator=(const TAudioInput&) = delete;

  // Properties. Reading the format of a file reader opens its file and leaves it open (see TAudioFileIn).
  unsigned BitsPerSample() { return GetBPS(); }
  unsigned Channels() { return GetCh(); }
  unsigned SampleRate() { return GetSR(); }
  std::uint32_t TotalTime() { return GetTotalTime(); }       // whole seconds; 0 in the base
  std::int64_t TotalSamples() { return GetTotalSamples(); }  // frames; 0 in the base
  std::int64_t Position() const { return FPosition.load(); }  // bytes delivered since Init
  std::int64_t Size() const { return FSize.load(); }          // bytes to deliver, -1 unknown
  bool IsBusy() const { return Busy.load(); }
  bool Seekable() const { return FSeekable; }
  bool RequestFloat() const { return FFloatRequested; }
  void RequestFloat(bool value) { SetRequestFloat(value); }

  // Starts a delivery: clears the end mark and runs InitInternal under DataCS. An exception of
  // InitInternal sets the end mark and is raised again as EAudioException with the same text.
  void Init();
  // Ends a delivery: FlushInternal under DataCS.
  void Flush();
  // On entry Bytes is the most the caller wants; on return Buffer points into the input's buffer and Bytes
  // is the count delivered (whole frames); 0 bytes or a null Buffer is the end.
  virtual void GetData(std::uint8_t*& Buffer, std::uint32_t& Bytes);
  // In place of one GetData of at most Bytes bytes: when the input's next bytes lie in a file exactly as
  // it would deliver them (integer PCM read unchanged), they are copied from that file to `target` at its
  // position inside the system, never through memory; Position and the end of the delivery move as with
  // GetData. Returns the count (whole frames); 0 when the input cannot deliver this way at this point (the
  // base, decoded data, a loop, the end). The caller then takes the bytes with GetData, which also reports
  // the end and any read error.
  virtual std::uint32_t TransferData(TAudioFileStream& target, std::uint32_t Bytes);
  // One GetData of at most BufferSize bytes, copied; returns the count.
  std::uint32_t CopyData(void* Buffer, std::uint32_t BufferSize);
  // GetData until BufferSize bytes are copied or a call delivers 0 (then EOF is set); returns the count.
  std::uint32_t FillBuffer(void* Buffer, std::uint32_t BufferSize, bool& EOF_);
  // The same loop calling GetDataInternal under one hold of DataCS; adds the count to Position.
  std::uint32_t FillBufferUnprotected(void* Buffer, std::uint32_t BufferSize, bool& EOF_);
  // Flush (exceptions ignored), then not busy.
  virtual void Reset();
  void _Lock() { DataCS.lock(); }
  void _Unlock() { DataCS.unlock(); }
  // Called by an output when it pauses and resumes; empty in the base.
  virtual void _Pause() {}
  virtual void _Resume() {}
  // Moves by Offs thousandths of the whole length; empty in the base.
  virtual void _Jump(int Offs) { (void)Offs; }

  // Sets a published property by its name ("StartSample", a codec's "Quality", ...); false when this
  // input has no property of that name. Throws EAudioException for a value it cannot take.
  virtual bool set_property(const std::string& name, const std::string& value);

  // Whether the file holds the 32-bit samples it delivers as floats (a float WAV, WavPack or TrueAudio
  // file), so that a writer that stores floats can keep them. A file reader opens its file first, as the
  // format properties do. False in the base.
  virtual bool float_source() { return false; }

  // The first damage recorded since the last Init (see the header's opening), empty when none. Any thread.
  std::string Damage() const;
  // The note on the file recorded since the last Init (see the header's opening), with the line on
  // clipped samples; empty when none. Any thread.
  std::string Note() const;
  // The note on the file alone, without the line on clipped samples: what a player tells after playing
  // it (playing a file louder than full scale clips it, as any player does, without a word).
  std::string FileNote() const;

  // The removal notice to the outputs that hold this input: each lets go of it (Input() becomes nullptr),
  // a running one after a synchronous stop. The base destructor sends it; an input whose own parts a
  // running output would use sends it first in its destructor. Main thread.
  void ReleaseOutputs();

 protected:
  virtual unsigned GetBPS() = 0;
  virtual unsigned GetCh() = 0;
  virtual unsigned GetSR() = 0;
  virtual std::uint32_t GetTotalTime() { return 0; }
  virtual std::int64_t GetTotalSamples() { return 0; }
  virtual void InitInternal() = 0;
  virtual void FlushInternal() = 0;
  virtual void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) = 0;
  virtual void SetRequestFloat(bool value) { FFloatRequested = value; }

  // The second half of the GetDataInternal contract: hands out whole frames of the decode buffer
  // `buffer` (BufStart/BufEnd are 1-based indexes into it) and advances BufStart.
  void TakeFromBuffer(std::uint8_t* buffer, std::uint8_t*& Buffer, std::uint32_t& Bytes);
  // Records damage met while reading (the first record of a delivery is kept); see the header's opening.
  void RecordDamage(const std::string& text);
  // Records a note on a file delivered whole (the first of a delivery is kept).
  void RecordNote(const std::string& text);
  // Counts float samples of the delivery beyond full scale that the integer samples delivered clip.
  void CountClipped(std::int64_t samples);
  // The line Note() gives for `samples` clipped samples.
  virtual std::string ClippedText(std::int64_t samples) const;

  // Written under DataCS by the reading thread, read without a lock by progress displays: atomic.
  std::atomic<std::int64_t> FPosition{0};
  std::atomic<std::int64_t> FSize{0};
  std::uint16_t FSampleSize = 0;
  bool FSeekable = false;
  std::atomic<bool> Busy{false};
  std::uint32_t BufStart = 1;  // 1-based: next unread byte of the decode buffer
  std::uint32_t BufEnd = 0;    // 1-based: last valid byte; empty while BufEnd < BufStart
  std::recursive_mutex DataCS;
  bool _EndOfStream = false;  // guarded by DataCS
  bool FFloatRequested = false;

 private:
  mutable std::mutex damage_mutex_;  // guards damage_ and note_: written by the reading thread, read by any
  std::string damage_;
  std::string note_;
  std::atomic<std::int64_t> clipped_{0};  // added to by the reading thread, read by any

  friend class TAudioOutput;
  void attach_output(TAudioOutput& output);
  void detach_output(TAudioOutput& output);

  std::mutex outputs_mutex_;            // guards outputs_
  std::vector<TAudioOutput*> outputs_;  // the outputs whose input this is (borrowed)
};

// An input over a byte stream: adds the sample window (StartSample/EndSample), looping and seeking.
class TAudioStreamedInput : public TAudioInput {
 public:
  TAudioStreamedInput();
  ~TAudioStreamedInput() override;

  // A borrowed stream to read instead of the named file; nullptr returns to the file. No part of the
  // program assigns one; the readers open their named file.
  virtual void SetStream(TAudioFileStream* aStream);
  TAudioFileStream* Stream() const { return FStream; }

  // Seeks to frame SampleNum of the window. Not busy: only records it as the start sample (end sample
  // cleared) and Position; busy: moves the reader. False when not seekable or beyond TotalSamples.
  bool Seek(std::int64_t SampleNum);

  bool Loop() const { return FLoop; }
  void Loop(bool value) { FLoop = value; }
  // The window the next Init delivers: frames StartSample to EndSample (-1 = to the end). An end past the
  // file's end means its end; a start at or past it makes Init raise (file readers of a known length).
  std::int64_t StartSample() const { return FStartSample; }
  void StartSample(std::int64_t value) { FStartSample = value; }
  std::int64_t EndSample() const { return FEndSample; }  // -1 = to the end
  void EndSample(std::int64_t value) { FEndSample = value; }

  void GetData(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  // Caps Bytes at the delivery's size as GetData does and asks TransferDataInternal.
  std::uint32_t TransferData(TAudioFileStream& target, std::uint32_t Bytes) override;
  // "StartSample", "EndSample", "Loop".
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  virtual bool SeekInternal(std::int64_t& SampleNum) = 0;
  // Under DataCS while busy, with Bytes > 0 whole frames within the delivery's size: copies at most Bytes
  // of the next output bytes from the reader's file to `target` (TransferData) and returns the count; 0
  // when it cannot (the base). Must not raise for a failing copy: GetData comes next and reports it.
  virtual std::uint32_t TransferDataInternal(TAudioFileStream& target, std::uint32_t Bytes);

  // Opens the reader's own stream on `file_name` (read access, share read) unless one is assigned.
  void OpenOwnStream(const std::string& file_name);
  // Frees the reader's own stream, or moves an assigned seekable stream back to its start.
  void CloseOwnStream();
  // Frees the reader's own stream only (for a failed open).
  void ReleaseOwnStream();

  TAudioFileStream* FStream = nullptr;  // the stream read: own_stream_ or a borrowed one
  bool FStreamAssigned = false;
  std::int64_t FStartSample = 0;
  std::int64_t FEndSample = -1;
  bool FLoop = false;
  std::int64_t FTotalSamples = 0;

 private:
  void rewind_for_loop();
  std::unique_ptr<TAudioFileStream> own_stream_;
};

// The base of all file readers.
class TAudioFileIn : public TAudioStreamedInput {
 public:
  TAudioFileIn();
  ~TAudioFileIn() override;

  // Setting either name closes the file first; an empty name only closes. FileName sets both forms,
  // WideFileName only the wide one (the name actually opened) and clears FileName.
  const std::string& FileName() const { return FFileName; }
  void FileName(const std::string& name);
  const std::string& WideFileName() const { return FWideFileName; }
  void WideFileName(const std::string& name);

  // Opens the file (when a name or stream is set) and tells whether it is a readable file of the format;
  // an invalid file is closed again. Never raises.
  bool Valid();

  // The damage a whole delivery of the file will meet, where the open already finds it (a file shorter
  // than its header says, a correction file that does not fit it), so that what the file is can be told
  // before it is read: the text the delivery will record (see the header's opening). Empty when the open
  // finds none, which does not promise an intact file (most damage shows only when the data is decoded).
  // Opens the file; never raises (a file that cannot be opened gives an empty text).
  std::string ForeseenDamage();

  // Only for seekable readers: (Minutes * 60 + Seconds) * SampleRate becomes the start / end sample;
  // false when it lies beyond the file (a start also at its end).
  bool SetStartTime(unsigned Minutes, unsigned Seconds);
  bool SetEndTime(unsigned Minutes, unsigned Seconds);

  void Reset() override;
  void _Jump(int Offs) override;
  void SetStream(TAudioFileStream* aStream) override;

 protected:
  virtual void OpenFile() = 0;
  virtual void CloseFile() = 0;

  unsigned GetBPS() override;
  unsigned GetCh() override;
  unsigned GetSR() override;
  std::uint32_t GetTotalTime() override;
  std::int64_t GetTotalSamples() override;
  void InitInternal() override;
  void FlushInternal() override;

  // The line on clipped float samples, naming the file without its folder.
  std::string ClippedText(std::int64_t samples) const override;
  // The two texts of damage (see audio_input.h's opening), naming the file without its folder; frames
  // count from the file's first sample.
  std::string DamagedAtText(std::int64_t frame) const;
  std::string EndsEarlyText(std::int64_t delivered_frames, std::int64_t total_frames) const;
  // The refusal of a window whose start sample lies at or past the file's last sample.
  std::string StartPastEndText(std::int64_t start, std::int64_t total_frames) const;
  // Records EndsEarlyText for a delivery that ended at its present Position while the file announced
  // `total_frames` in all; nothing when the delivery reached its end (its Size) or total_frames is unknown.
  void RecordEarlyEnd(std::int64_t total_frames);

  // What ForeseenDamage gives, under OpenCS after a successful OpenFile; empty in the base.
  virtual std::string ForeseenDamageInternal() { return {}; }

  // Opens the own stream on FWideFileName (raising the system's text when it cannot be opened).
  void OpenOwnStream() { TAudioStreamedInput::OpenOwnStream(FWideFileName); }
  bool HasSource() const { return FStream != nullptr || !FWideFileName.empty(); }

  std::recursive_mutex OpenCS;
  std::string FFileName;
  std::string FWideFileName;
  std::int32_t FOpened = 0;  // guarded by OpenCS
  bool FValid = false;
  std::uint32_t FBPS = 0;
  std::uint32_t FSR = 0;
  std::uint32_t FChan = 0;
  std::uint32_t FTime = 0;
};

class TId3v1Tags;
class TId3v2Tags;
class TAPEv2Tags;
class TCommonTags;

// A file reader that owns the four tag containers; the reader fills FCommonTags when it opens a file.
class TAudioTaggedFileIn : public TAudioFileIn {
 public:
  TAudioTaggedFileIn();
  ~TAudioTaggedFileIn() override;

  TCommonTags& CommonTags() const { return *FCommonTags; }

 protected:
  std::unique_ptr<TId3v1Tags> FId3v1Tags;
  std::unique_ptr<TId3v2Tags> FId3v2Tags;
  std::unique_ptr<TAPEv2Tags> FAPEv2Tags;
  std::unique_ptr<TCommonTags> FCommonTags;
};

}  // namespace sorvin
