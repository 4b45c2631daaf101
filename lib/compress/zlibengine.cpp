/*
 * Drives zlib over a whole file. Run opens the input and then the output through replOutput, and
 * initialises the engine's own z_stream base. It then alternates load_input, one deflate or
 * inflate call and flush_output over the fixed rgbInput and rgbOutput buffers until the input
 * ends, a step fails or the abort flag is set, and a second loop drains what zlib still holds. The
 * steps share the stream counters and nErrorCode: load_input and flush_output record read, write
 * and limit failures there, and Run checks it after every step. Run then ends the zlib stream,
 * closes the input, turns the last result into one code and commits or discards the output.
 */
#include <palladin/compress/zlibengine.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <palladin/compress/zlibwrap.h>
#include <palladin/util/fdio.h>

namespace palladin {

namespace {

const char kSuccess[] = "Success";
const char kZlibError[] = "Zlib Error";
const char kUserAbort[] = "User Abort";

}  // namespace

ZlibEngine::ZlibEngine()
    : nAbortFlag(0),
      fdInput(-1),
      ullInputLength(0),
      nErrorCode(0),
      bDecompressing(false),
      ullMaxOutput(0),
      ullWritten(0) {
  ResetStream();
}

ZlibEngine::~ZlibEngine() {
  // Run closes the input and sets fdInput to -1 on each path that returns after opening it, so
  // this only matters when Run does not return normally.
  if (fdInput >= 0) ::close(fdInput);
}

void ZlibEngine::ResetStream() {
  z_stream* pzs = this;
  // Clears only the z_stream base subobject, not the engine's own fields; null zalloc and zfree
  // make zlib use its default allocator.
  memset(pzs, 0, sizeof(z_stream));
  zalloc = Z_NULL;
  zfree = Z_NULL;
  opaque = Z_NULL;
  next_in = rgbInput;
  avail_in = 0;
  next_out = rgbOutput;
  avail_out = kStepSize;
}

void ZlibEngine::progress(int) {}
void ZlibEngine::status(const char*) {}
void ZlibEngine::pump_messages() {}

int ZlibEngine::compress(const char* szInput, const char* szOutput, int nLevel) {
  return Run(szInput, szOutput, true, nLevel);
}

int ZlibEngine::decompress(const char* szInput, const char* szOutput) {
  return Run(szInput, szOutput, false, 0);
}

int ZlibEngine::percent() const {
  if (ullInputLength == 0) return 100;
  uint64_t ullConsumed = total_in;
  // Small inputs multiply first for precision; large ones divide the length first so consumed *
  // 100 cannot overflow. Example: 2,500,000 of 5,000,000 gives 250,000,000 / 5,000,000 = 50;
  // 5,000,000 of 20,000,000 gives 5,000,000 / 200,000 = 25.
  uint64_t ullPercent = ullInputLength <= 10000000u ? ullConsumed * 100 / ullInputLength
                                                    : ullConsumed / (ullInputLength / 100);
  return ullPercent > 100 ? 100 : static_cast<int>(ullPercent);
}

int ZlibEngine::load_input() {
  pump_messages();
  if (avail_in == 0 && fdInput >= 0 && nErrorCode == 0) {
    const ssize_t r = fdio::ReadSome(fdInput, rgbInput, kStepSize);
    if (r < 0) {
      nErrorCode = Z_ERRNO;
      return 0;
    }
    next_in = rgbInput;
    avail_in = static_cast<uInt>(r);
  }
  return static_cast<int>(avail_in);
}

int ZlibEngine::flush_output() {
  pump_messages();
  const uint32_t nProduced = kStepSize - avail_out;
  if (nProduced == 0) return 0;
  if (bDecompressing) {
    uint64_t ullLimit = ZLibWrap::MaxExpandedLength(total_in);
    if (ullMaxOutput != 0 && ullMaxOutput < ullLimit) ullLimit = ullMaxOutput;
    // Tests ullWritten + nProduced > ullLimit without overflow: the first test keeps the
    // subtraction from wrapping. Example: total_in 10 gives a limit of 10 * 1032 + 4096 = 14416.
    if (nProduced > ullLimit || ullWritten > ullLimit - nProduced) {
      nErrorCode = Z_MEM_ERROR;
      return 0;
    }
  }
  if (!replOutput.Write(rgbOutput, nProduced)) {
    nErrorCode = Z_ERRNO;
    return 0;
  }
  ullWritten += nProduced;
  next_out = rgbOutput;
  avail_out = kStepSize;
  return static_cast<int>(nProduced);
}

int ZlibEngine::Run(const char* szInput, const char* szOutput, bool bCompress, int nLevel) {
  nErrorCode = 0;
  nAbortFlag = 0;
  ullWritten = 0;
  ullInputLength = 0;
  bDecompressing = !bCompress;
  // Reset per operation so total_in from an earlier run cannot skew percent() or the expansion
  // limit.
  ResetStream();

  // The input first; the output only once the input is open.
  if (szInput == nullptr || szOutput == nullptr) {
    status(kZlibError);
    return Z_ERRNO;
  }
  fdInput = ::open(szInput, O_RDONLY | O_CLOEXEC);
  if (fdInput < 0) {
    status(kZlibError);
    return Z_ERRNO;
  }
  struct stat st;
  // A pipe or device leaves the length 0, so percent() reports 100 throughout.
  if (::fstat(fdInput, &st) == 0 && S_ISREG(st.st_mode))
    ullInputLength = static_cast<uint64_t>(st.st_size);
  if (!replOutput.Open(szOutput)) {
    ::close(fdInput);
    fdInput = -1;
    status(kZlibError);
    return Z_ERRNO;
  }

  int nResult = bCompress ? deflateInit(this, nLevel) : inflateInit(this);
  if (nResult != Z_OK) {
    ::close(fdInput);
    fdInput = -1;
    replOutput.Discard();
    status(kZlibError);
    // A positive init result is still a failure here, so it is reported as Z_STREAM_ERROR to keep
    // every failure negative.
    return nResult < 0 ? nResult : Z_STREAM_ERROR;
  }

  // The input in steps.
  while (!nAbortFlag && load_input()) {
    nResult = bCompress ? deflate(this, Z_NO_FLUSH) : inflate(this, Z_NO_FLUSH);
    // Flushed after every call, even a failing one, so the next call always starts with a whole
    // free output step.
    flush_output();
    if (nErrorCode != 0 || nResult != Z_OK) break;
    progress(percent());
  }
  // The end of the stream: the output zlib still holds. Inflate is driven
  // without Z_FINISH, which would call a full output step an error.
  if (nErrorCode == 0 && nResult == Z_OK) {
    while (!nAbortFlag) {
      // Z_FINISH makes deflate emit its buffered data and trailer; the loop stops on Z_STREAM_END,
      // an error, or a call that produced nothing.
      nResult = bCompress ? deflate(this, Z_FINISH) : inflate(this, Z_NO_FLUSH);
      int nWritten = flush_output();
      if (nErrorCode != 0 || nResult != Z_OK || nWritten == 0) break;
    }
  }
  progress(percent());
  if (bCompress)
    deflateEnd(this);
  else
    inflateEnd(this);
  ::close(fdInput);
  fdInput = -1;

  if (nAbortFlag) {
    replOutput.Discard();
    status(kUserAbort);
    return kAborted;
  }
  if (nErrorCode != 0) {
    // A read, write or limit failure recorded by the helpers outranks zlib's own result.
    nResult = nErrorCode;
  } else if (nResult == Z_STREAM_END) {
    nResult = Z_OK;
  } else if (nResult == Z_OK) {
    // The stream did not end (cannot happen for a complete operation).
    nResult = Z_BUF_ERROR;
  } else if (nResult > 0) {
    // Z_NEED_DICT: a stream made with a preset dictionary is not ours.
    nResult = Z_DATA_ERROR;
  }
  if (nResult == Z_OK && !replOutput.Commit(false)) nResult = Z_ERRNO;
  if (nResult != Z_OK) {
    replOutput.Discard();
    nErrorCode = nResult;
    status(kZlibError);
    return nResult;
  }
  status(kSuccess);
  return Z_OK;
}

}  // namespace palladin
