// ZlibEngine: compresses or decompresses a whole file into another file in
// fixed steps, reporting progress and status through overridable hooks; can
// be cancelled between steps.
//
// The engine is zlib's stream record (it derives from z_stream and is the
// stream passed to zlib); a subclass may read its counters (total_in,
// total_out) from a hook.
//
// Files. compress and decompress read the input file and write the output
// through a temporary file in the output's folder, renamed to the output's
// name only when the whole operation succeeded: a failed, cancelled or
// interrupted operation never leaves a partial file under the output's name
// (an existing output stays as it was). The input may be the output itself.
//
// Steps. Each step reads up to kStepSize bytes of input, runs zlib once and
// writes what it produced; before each step the abort flag is tested and
// pump_messages() runs (a user interface can handle its events there, and
// set the abort flag from a handler). progress() follows every step.
//
// Results (both operations):
//    0  success (status "Success")
//   -7  cancelled with set_abort_flag (status "User Abort")
//   -1  (Z_ERRNO) the input or output could not be opened, read, written or
//       put in place; a full disk ends up here (status "Zlib Error")
//   -4  (Z_MEM_ERROR) decompress: the output would pass the output limit
//       (status "Zlib Error")
//   other negative zlib codes: the zlib step that failed, for example -3
//       (Z_DATA_ERROR) for input that is not a zlib stream and -5
//       (Z_BUF_ERROR) for a stream that ends early (status "Zlib Error")
//
// Output limit (decompress). The output never grows past
// ZLibWrap::MaxExpandedLength of the input consumed so far (no zlib stream
// expands further), nor past _get_ullMaxOutput() when one is set.
//
// Ownership: the engine owns its files only during an operation.
// Threading: one operation at a time per engine, on the calling thread; the
// hooks run on that thread. Engines are independent of each other.
#pragma once

#include <stdint.h>

#include <zlib.h>

#include <palladin/util/export.h>
#include <palladin/util/fileobj.h>

namespace palladin {

class PALLADIN_API ZlibEngine : public z_stream {
 public:
  // Input and output step size in bytes.
  static constexpr uint32_t kStepSize = 64 * 1024;
  // Result of a cancelled operation.
  static constexpr int kAborted = -7;

  // No files; stream buffers not set.
  ZlibEngine();
  virtual ~ZlibEngine();
  ZlibEngine(const ZlibEngine&) = delete;
  ZlibEngine& operator=(const ZlibEngine&) = delete;

  // Sets the abort flag; non-zero cancels the running operation before its
  // next step. Cleared at the start of every operation.
  void set_abort_flag(int nFlag) { nAbortFlag = nFlag; }

  // Compresses the file szInput into the file szOutput as one zlib stream
  // at nLevel (0 to 9, or -1 for zlib's default). Results above.
  int compress(const char* szInput, const char* szOutput, int nLevel = Z_DEFAULT_COMPRESSION);
  // Decompresses the zlib stream in the file szInput into szOutput. Bytes
  // after the end of the stream are ignored. Results above.
  int decompress(const char* szInput, const char* szOutput);

  // Most bytes decompress may write; 0 (the default) means no limit beyond
  // the expansion bound.
  void _set_ullMaxOutput(uint64_t ullMax) { ullMaxOutput = ullMax; }
  uint64_t _get_ullMaxOutput() const { return ullMaxOutput; }

 protected:
  // Hooks; they do nothing by default. progress receives 0 to 100.
  virtual void progress(int nPercent);
  virtual void status(const char* szText);
  // Runs before every step: the place to keep a user interface alive.
  virtual void pump_messages();

  // Share of the input consumed, 0 to 100 (100 for an empty input).
  int percent() const;
  // Runs pump_messages(); when no input is pending, reads the next step of
  // input. Answers the number of input bytes pending (0 at the end of the
  // input, and after a read error, which sets the error code to -1).
  int load_input();
  // Runs pump_messages(); writes the bytes produced since the last flush.
  // Answers 0 when there were none or writing failed (error code -1), or
  // when the output limit would be passed (error code -4); otherwise the
  // number of bytes written.
  int flush_output();

 private:
  // The common frame of compress and decompress.
  int Run(const char* szInput, const char* szOutput, bool bCompress, int nLevel);
  void ResetStream();

  int nAbortFlag;                      // set by set_abort_flag; tested before every step
  int fdInput;                         // input file, -1 outside an operation
  FileReplacer replOutput;             // output (its temporary file) during an operation
  uint64_t ullInputLength;             // input length in bytes (0 when not a regular file)
  int nErrorCode;                      // last zlib result, or -1 / -4 (above)
  bool bDecompressing;                 // the operation applies the output limit
  uint64_t ullMaxOutput;               // decompress limit set by the caller, 0 for none
  uint64_t ullWritten;                 // output bytes written by this operation
  unsigned char rgbInput[kStepSize];   // input step
  unsigned char rgbOutput[kStepSize];  // output step
};

}  // namespace palladin
