// The fuzz driver of the normal build: replays a corpus, then feeds the
// target mutated inputs, deterministically from a seed.
//
//   vdb_fuzz_<target> CORPUS_DIR
//
// Settings (environment):
//   VDB_FUZZ_RUNS     mutated inputs after the corpus (default 400); the CI
//                     run, the same inputs every time
//   VDB_FUZZ_SECONDS  when set, mutate for this many seconds instead (long
//                     runs); the run count then only reports
//   VDB_FUZZ_SEED     seed of the mutator (default 1)
//   VDB_FUZZ_TIMEOUT  seconds one input may take before it counts as a hang
//                     (default 30)
//   VDB_FUZZ_OUT      directory for the inputs of findings (default: the
//                     working directory at start)
//
// A finding (a sanitizer report, a crash, an exception out of FuzzOne, a
// hang) writes its input as <target>-finding-<n> in VDB_FUZZ_OUT, names it on
// stderr and ends the run with exit status 1. The closing line gives the
// inputs run and the time taken. Replaying one input: pass a file instead of
// a directory.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"

// The sanitizer runtimes' hook for the moment before a report ends the
// process. The compiler's header declares it whenever the compiler ships
// the runtimes, whether or not this build links one; a weak reference is
// null in a build without a sanitizer, so the driver links in every build
// and asks for the hook only where it is there.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace fs = std::filesystem;

namespace {

using Input = std::vector<uint8_t>;

// Longest input the mutator makes.
constexpr size_t kMaxInput = 64 * 1024;

// The input being run and where a finding goes; read by the signal and
// death handlers, which write it with plain system calls.
const Input* current = nullptr;
char findingPath[4096];
// Inputs finished before the current one.
volatile uint64_t inputsDone = 0;

void SaveCurrent() {
  if (current == nullptr) return;
  const int fd = ::open(findingPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < current->size()) {
    const ssize_t n = ::write(fd, current->data() + done, current->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  char count[24];
  size_t n = sizeof count;
  uint64_t v = inputsDone;
  do {
    count[--n] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n > 0);
  const char after[] = "\nfuzz: finding after this many inputs: ";
  (void)!::write(2, after, sizeof after - 1);
  (void)!::write(2, count + n, sizeof count - n);
  const char msg[] = "\nfuzz: finding input written to ";
  (void)!::write(2, msg, sizeof msg - 1);
  (void)!::write(2, findingPath, std::strlen(findingPath));
  (void)!::write(2, "\n", 1);
}

void OnDeath() { SaveCurrent(); }

void OnSignal(int sig) {
  if (sig == SIGALRM) {
    const char msg[] = "\nfuzz: an input ran longer than the time limit (hang)\n";
    (void)!::write(2, msg, sizeof msg - 1);
  }
  SaveCurrent();
  ::signal(sig, SIG_DFL);
  ::raise(sig == SIGALRM ? SIGABRT : sig);
}

uint64_t Setting(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

Input ReadInput(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), {});
}

class Mutator {
 public:
  Mutator(uint64_t seed, std::vector<std::string> tokens)
      : rng_(seed), tokens_(std::move(tokens)) {}

  Input Mutate(const std::vector<Input>& pool) {
    Input s = pool[Pick(pool.size())];
    const int edits = 1 + static_cast<int>(Pick(4));
    for (int i = 0; i < edits; ++i) Edit(s, pool);
    if (s.size() > kMaxInput) s.resize(kMaxInput);
    return s;
  }

 private:
  size_t Pick(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng_() % n); }

  void Edit(Input& s, const std::vector<Input>& pool) {
    static const uint8_t kInteresting[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0xFE, '0', '9', ' ',
                                           '\'', '"', ';', ',', '(', ')', '\r', '\n', 0x1A, 0x0D};
    const size_t at = Pick(s.size() + 1);
    switch (Pick(9)) {
      case 0:
        if (!s.empty()) s[Pick(s.size())] ^= static_cast<uint8_t>(1u << Pick(8));
        break;
      case 1:
        if (!s.empty()) s[Pick(s.size())] = static_cast<uint8_t>(rng_());
        break;
      case 2:
        if (!s.empty()) s[Pick(s.size())] = kInteresting[Pick(std::size(kInteresting))];
        break;
      case 3:
        s.erase(s.begin() + static_cast<ptrdiff_t>(at),
                s.begin() + static_cast<ptrdiff_t>(std::min(s.size(), at + 1 + Pick(16))));
        break;
      case 4: {
        const size_t n = 1 + Pick(8);
        for (size_t k = 0; k < n; ++k)
          s.insert(s.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(rng_()));
        break;
      }
      case 5:
        if (!tokens_.empty()) {
          const std::string& t = tokens_[Pick(tokens_.size())];
          s.insert(s.begin() + static_cast<ptrdiff_t>(at), t.begin(), t.end());
        }
        break;
      case 6: {  // a piece of the input again elsewhere
        if (s.empty()) break;
        const size_t from = Pick(s.size());
        const size_t len = 1 + Pick(std::min<size_t>(64, s.size() - from));
        const Input piece(s.begin() + static_cast<ptrdiff_t>(from),
                          s.begin() + static_cast<ptrdiff_t>(from + len));
        s.insert(s.begin() + static_cast<ptrdiff_t>(Pick(s.size() + 1)), piece.begin(),
                 piece.end());
        break;
      }
      case 7: {  // splice: the head of this input, the tail of another
        const Input& other = pool[Pick(pool.size())];
        const size_t cut = Pick(other.size() + 1);
        s.resize(at);
        s.insert(s.end(), other.begin() + static_cast<ptrdiff_t>(cut), other.end());
        break;
      }
      default: {  // a little-endian number at a random place (sizes, counts)
        if (s.size() < 4) break;
        const size_t p = Pick(s.size() - 3);
        const uint32_t values[] = {0, 1, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x8000, 255, 256};
        const uint32_t v = values[Pick(std::size(values))];
        const size_t width = Pick(2) == 0 ? 2 : 4;
        for (size_t k = 0; k < width; ++k) s[p + k] = static_cast<uint8_t>(v >> (8 * k));
        break;
      }
    }
  }

  std::mt19937_64 rng_;
  std::vector<std::string> tokens_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE\n", argv[0]);
    return 2;
  }
  const std::string target = fs::path(argv[0]).filename().string();
  const fs::path corpusPath = fs::absolute(argv[1]);
  const char* outDir = std::getenv("VDB_FUZZ_OUT");
  const fs::path out = outDir != nullptr && *outDir != '\0' ? fs::path(outDir) : fs::current_path();
  const uint64_t runs = Setting("VDB_FUZZ_RUNS", 400);
  const uint64_t seconds = Setting("VDB_FUZZ_SECONDS", 0);
  const uint64_t seed = Setting("VDB_FUZZ_SEED", 1);
  const unsigned timeout = static_cast<unsigned>(Setting("VDB_FUZZ_TIMEOUT", 30));

  std::vector<Input> corpus;
  if (fs::is_directory(corpusPath)) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(corpusPath))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) corpus.push_back(ReadInput(f));
  } else {
    corpus.push_back(ReadInput(corpusPath));
  }
  if (corpus.empty()) corpus.emplace_back();

  std::snprintf(findingPath, sizeof findingPath, "%s/%s-finding-%" PRIu64,
                out.string().c_str(), target.c_str(), seed);
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(OnDeath);
  for (int sig : {SIGALRM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, OnSignal);

  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  uint64_t done = 0;
  auto runOne = [&](const Input& in) {
    current = &in;
    ::alarm(timeout);
    try {
      vdb::fuzz::FuzzOne(in.data(), in.size());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fuzz: exception out of the target: %s\n", e.what());
      SaveCurrent();
      std::exit(1);
    } catch (...) {
      std::fprintf(stderr, "fuzz: unknown exception out of the target\n");
      SaveCurrent();
      std::exit(1);
    }
    ::alarm(0);
    current = nullptr;
    ++done;
    inputsDone = done;
  };

  for (const Input& in : corpus) runOne(in);
  const uint64_t replayed = done;
  Mutator mutator(seed, vdb::fuzz::FuzzTokens());
  // Mutants join the pool now and then, so that edits build on edits.
  std::vector<Input> pool = corpus;
  std::mt19937_64 keep(seed ^ 0x5eed);
  for (uint64_t n = 0; seconds > 0 ? elapsed() < static_cast<double>(seconds) : n < runs; ++n) {
    Input in = mutator.Mutate(pool);
    runOne(in);
    if (keep() % 16 == 0) {
      if (pool.size() < 4 * corpus.size() + 256) pool.push_back(std::move(in));
      else pool[corpus.size() + keep() % (pool.size() - corpus.size())] = std::move(in);
    }
  }
  std::fprintf(stderr, "fuzz: %s: %" PRIu64 " inputs (%" PRIu64 " from the corpus) in %.1f s, seed %" PRIu64 ", no finding\n",
               target.c_str(), done, replayed, elapsed(), seed);
  return 0;
}
