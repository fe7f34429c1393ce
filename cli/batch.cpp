// fennwick-docx batch: one reading operation over many documents, on as
// many threads as the process may use, inside the one process.
//
// The threads take the inputs in order and each renders its document with
// the library's work functions, exactly as the single-file command does,
// then writes its output file itself (with -o) or composes its record. The
// outcomes are handed on in input order (records, error messages,
// progress), so the output is the same whatever the timing; no thread runs
// more than a window of inputs ahead, nor takes another input while the
// outcomes waiting their turn weigh more than a bound, which bounds the
// records held at once.
//
// SIGINT and SIGTERM stop the run: no worker starts another document, the
// ones in hand are finished (their outputs are renamed into place whole or
// not at all), their records written, and the command exits with 128 plus
// the signal's number.
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "batch_inputs.h"
#include "commands.h"
#include "common/owners.h"
#include "fennwick_docx.h"
#include "io.h"
#include "json_lines.h"
#include "open_document.h"
#include "output_tree.h"
#include "package/parts.h"
#include "read/docx_info.h"
#include "read/rich_render.h"
#include "usage.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// How content reads: Markdown, plain text or the rich reading.
enum class Reading { markdown, plain, rich };

struct Operation {
  const char *name;
  // What the single-file command prints for the document, byte for byte
  // (the command's tests hold the two to the same bytes), from the same
  // work functions. False with the library's error text set.
  bool (*build)(const docx_doc &d, Reading reading, std::string &out);
  bool json;                 // the output is JSON and a line feed, carried in a record as a value
  const char *suffix;        // appended to the input's name under -o
  const char *plain_suffix;  // the same for --plain, null when it does not apply
};

// The library's text up to its first NUL, where docx_content ends it.
bool library_text(int rc, const fdx::Buf &buf, std::string &out) {
  if (rc != 0) return false;
  const std::string_view text(buf.data(), buf.size());
  out.assign(text.substr(0, text.find('\0')));
  return true;
}

// The library's JSON, or `empty` when it built nothing, and a line feed.
bool library_json(int rc, const fdx::Buf &buf, std::string_view empty, std::string &out) {
  if (rc != 0) return false;
  out.assign(buf.size() ? std::string_view(buf.data(), buf.size()) : empty);
  out += '\n';
  return true;
}

constexpr Operation kOperations[] = {
    {"content",
     [](const docx_doc &d, Reading reading, std::string &out) {
       if (reading == Reading::rich) {
         // Printed whole by the single-file command, as rendered.
         const fdx::Parts parts(d);
         fdx::rich::Rendered r;
         fdx::rich::render(parts, fdx::rich::kAll, r);
         out = std::move(r.markdown);
         return true;
       }
       fdx::Buf buf;
       return library_text(docx_extract_content(d.doc_xml, d.doc_xml_len, reading == Reading::plain ? 1 : 0,
                                                buf.get()),
                           buf, out);
     },
     false, ".md", ".txt"},
    {"tables",
     [](const docx_doc &d, Reading, std::string &out) {
       fdx::Buf buf;
       return library_json(docx_extract_tables_json(d.doc_xml, d.doc_xml_len, buf.get()), buf, "[]", out);
     },
     true, ".tables.json", nullptr},
    {"info",
     [](const docx_doc &d, Reading, std::string &out) {
       fdx::Buf buf;
       return library_json(fdx::build_info_json(&d, buf.get(), nullptr), buf, "", out);
     },
     true, ".info.json", nullptr},
};

constexpr unsigned long kMaxJobs = 1024;
constexpr size_t kHandOver = 32;   // inputs the walk hands over at a time
constexpr size_t kTakeAtOnce = 4;  // inputs a thread takes at a time, at most
// The bytes of outcomes made and not yet handed on beyond which no thread
// takes another input: the records of a few of the largest documents.
constexpr size_t kHeldBytes = 64 << 20;

// One input's outcome, as the main thread hands it on.
struct Outcome {
  bool done = false;
  bool ok = false;
  unsigned maker = 0;  // the thread that made it, and frees it (see Batch::spent_)
  std::string path;
  std::string error;  // when not ok
  std::string line;   // the record, with --jsonl

  size_t weight() const { return path.size() + error.size() + line.size(); }
};

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void on_signal(int signo) { g_signal.store(signo, std::memory_order_relaxed); }

class Batch;
// What a helper thread is started with: its batch and its number.
struct HelperStart {
  Batch *batch;
  unsigned self;
};
extern "C" void *helper_main(void *start);

class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
  }
  ~SignalGuard() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

// Each thread reads one document after another, each a few blocks of up
// to a few megabytes. By default glibc maps the larger blocks afresh and
// gives freed memory back at once, so every document faults its pages in
// again, all threads queueing on the one memory map: a third of the time
// of eight threads. Kept, a thread's blocks serve its next document; what
// a run holds is then the largest documents' blocks, once per thread.
void keep_memory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
}

unsigned long available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned long>(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned long>(n) : 1;
}

std::string seconds_text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, s < 10 ? "%.2f s" : "%.1f s", s);
  return text;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

class Batch {
 public:
  Batch(const Operation &op, Reading reading, const OutputTree *tree, JsonLinesFile *lines)
      : op_(op), reading_(reading), tree_(tree), lines_(lines) {}

  // Runs the whole batch over the documents of `operands` on `jobs`
  // threads, the calling one among them; the exit status.
  int run(unsigned long jobs, const std::vector<const char *> &operands) {
    t0_ = Clock::now();
    // Wide enough that one slow document, or a thread the system has set
    // aside for a few milliseconds, holds up no other: at 32 inputs a job
    // the window filled behind such a one, and eight threads waited a fifth
    // of their time. What the outcomes held weigh is bounded apart (see
    // kHeldBytes), so a wide window of large records holds no more.
    window_ = 128 * jobs + 1024;
    jobs_ = jobs;
    slots_.resize(window_);
    spent_.resize(jobs);
    starts_.resize(jobs);
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) CPU_ZERO(&allowed_);
    // The helpers start as the walk finds their first documents, and this
    // thread works beside them once it is done.
    collect_inputs(operands, [this](BatchInput &&in) { return add(std::move(in)); });
    hand_over_found();
    {
      std::lock_guard<std::mutex> lock(lock_);
      walked_ = true;
    }
    walk_over_.store(true, std::memory_order_relaxed);
    room_.notify_all();
    // One thread per document at most: a run over a few files starts no
    // more threads than it has files for.
    while (!stopping_now() && helpers_ + 1 < jobs_ && helpers_ + 1 < inputs_count() && start_helper()) {
    }
    work(0);
    wait_for_helpers();
    clear_progress();
    if (inputs_.empty() && !g_signal.load(std::memory_order_relaxed)) {
      std::fprintf(stderr, "%s: batch: no documents found\n", kProgram);
      return 0;
    }
    return finish();
  }

 private:
  // The walk's next input. Under -o its output is its place in the tree
  // with the operation's suffix; two inputs that would write the same file
  // (the same name below two directory operands) keep the first, and the
  // second fails. The inputs are handed over a few dozen at a time, at once
  // when threads wait for them, and a helper is started for every second
  // input until all are running. False once the run stops.
  bool add(BatchInput &&in) {
    if (tree_ && in.error.empty()) {
      auto [at, fresh] = claimed_.emplace(output_name(in), in.path);
      if (!fresh) in.error = "same output as " + at->second + ": " + tree_->root() + "/" + at->first;
    }
    found_here_.push_back(std::move(in));
    ++found_count_;
    const bool starts = helpers_ + 1 < jobs_ && !no_more_helpers_ && found_count_ >= 2 * (helpers_ + 1);
    const size_t idle = idle_.load(std::memory_order_relaxed);
    if (!starts && found_here_.size() < kHandOver && (idle == 0 || found_here_.size() < idle)) return !stopping_now();
    const bool more = hand_over_found();
    if (starts) start_helper();
    return more;
  }

  // Starts one more thread working, detached (see wait_for_helpers); false
  // when no more can be had (the run goes on with those it has).
  //
  // Linux often queues a new thread on the processor of the thread that
  // made it, and the walk that made it keeps that processor busy: the
  // helper then waited out the walker's time slice, about 3 ms, before its
  // first instruction, while other processors stood idle (at two jobs,
  // most runs). So it is made allowed everywhere the process is but here,
  // which puts it on another processor at once, and it takes back the
  // process's whole set as it starts.
  bool start_helper() {
    const auto self = static_cast<unsigned>(helpers_ + 1);
    starts_[self] = {this, self};
    {
      std::lock_guard<std::mutex> lock(lock_);
      ++running_;
    }
    cpu_set_t elsewhere = allowed_;
    const int here = sched_getcpu();
    const bool away = here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &elsewhere) && CPU_COUNT(&elsewhere) > 1;
    if (away) CPU_CLR(here, &elsewhere);
    // Where the set is refused, the helper starts wherever it is put.
    if (start_detached(self, away ? &elsewhere : nullptr) || (away && start_detached(self, nullptr))) {
      ++helpers_;
      return true;
    }
    retire();
    no_more_helpers_ = true;
    return false;
  }

  bool start_detached(unsigned self, const cpu_set_t *where) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    const bool started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                         (!where || pthread_attr_setaffinity_np(&attr, sizeof *where, where) == 0) &&
                         pthread_create(&thread, &attr, helper_main, &starts_[self]) == 0;
    pthread_attr_destroy(&attr);
    return started;
  }

  friend void *helper_main(void *start);
  // A helper's whole life, on its own thread.
  void helper(unsigned self) {
    if (CPU_COUNT(&allowed_) > 0) pthread_setaffinity_np(pthread_self(), sizeof allowed_, &allowed_);
    work(self);
    retire();
  }

  // A helper's last touch of the batch. The notice is given under the
  // lock: the batch may be gone the moment the lock is let go.
  void retire() {
    std::lock_guard<std::mutex> lock(lock_);
    if (--running_ == 0) retired_.notify_all();
  }

  // Waits until every helper has retired. Their threads are detached, not
  // joined: what is left of each (its exit, the unmapping of its stack)
  // then runs beside this thread's closing instead of before it, and the
  // process's exit ends them.
  void wait_for_helpers() {
    std::unique_lock<std::mutex> lock(lock_);
    retired_.wait(lock, [&] { return running_ == 0; });
  }

  size_t inputs_count() {
    std::lock_guard<std::mutex> lock(lock_);
    return inputs_.size();
  }

  // Wakes as many waiting threads as inputs were handed over, not all of
  // them: each woken thread takes the lock in turn, and one that finds
  // nothing left to take goes back to sleep having held up the walk.
  bool hand_over_found() {
    size_t wake, waiting;
    bool more;
    {
      std::lock_guard<std::mutex> lock(lock_);
      for (BatchInput &in : found_here_) inputs_.push_back(std::move(in));
      found_.store(inputs_.size(), std::memory_order_relaxed);
      waiting = waiting_;
      wake = std::min(waiting_, found_here_.size());
      more = !stopping();
    }
    found_here_.clear();
    if (wake == waiting && wake > 0)
      room_.notify_all();
    else
      for (size_t k = 0; k < wake; ++k) room_.notify_one();
    return more;
  }

  std::string output_name(const BatchInput &in) const {
    return in.relative + (reading_ == Reading::plain ? op_.plain_suffix : op_.suffix);
  }

  // Each thread takes the next few inputs, does them, and leaves their
  // outcomes in their slots. The thread whose outcomes complete the run of
  // outcomes that are next in input order hands them on (one thread at a
  // time, the others working meanwhile), so no thread waits for another's
  // outcome and none hands over to a waiting one. The lock is taken a few
  // times per handful of documents, not per document: at twenty thousand
  // documents a second, threads queueing on it were idle half the time.
  void work(unsigned self) {
    std::vector<BatchInput> mine;
    std::vector<Outcome> outcomes, ready, trash;
    for (;;) {
      size_t first;
      trash.clear();  // this thread's records, handed on since its last turn: freed where they were made
      {
        std::unique_lock<std::mutex> lock(lock_);
        trash.swap(spent_[self]);
        // Inputs the walk has found, a window ahead of the next outcome
        // to hand on and no further (the thread doing that one will make
        // room). A signal wakes no one: a waiting thread looks for one now
        // and then.
        const auto all_taken = [&] { return walked_ && next_take_ >= inputs_.size(); };
        const auto can_go = [&] {
          return stopping() || all_taken() ||
                 (next_take_ < inputs_.size() && next_take_ < next_emit_ + window_ && held_ < kHeldBytes);
        };
        if (!can_go()) {
          idle_.store(++waiting_, std::memory_order_relaxed);
          while (!room_.wait_for(lock, std::chrono::milliseconds(50), can_go)) {
          }
          idle_.store(--waiting_, std::memory_order_relaxed);
        }
        if (stopping() || all_taken()) return;
        // A few at a time while many are waiting, one at a time near the
        // end, so that the last documents are shared out.
        const size_t open = std::min(inputs_.size(), next_emit_ + window_) - next_take_;
        const size_t count = std::clamp<size_t>(open / (2 * jobs_), 1, kTakeAtOnce);
        first = next_take_;
        next_take_ += count;
        // Moved out, not copied: nothing reads a taken input again, and a
        // copy would allocate while every other thread waits for the lock.
        mine.assign(std::make_move_iterator(inputs_.begin() + static_cast<std::ptrdiff_t>(first)),
                    std::make_move_iterator(inputs_.begin() + static_cast<std::ptrdiff_t>(first + count)));
      }
      outcomes.clear();
      for (BatchInput &in : mine) {
        Outcome o;
        try {
          o = process(in);
        } catch (const std::bad_alloc &) {
          o = Outcome{};
          o.error = "out of memory";
          o.line = record(in, false, o.error, 0, 0);
        }
        o.path = std::move(in.path);
        o.done = true;
        o.maker = self;
        outcomes.push_back(std::move(o));
      }
      std::unique_lock<std::mutex> lock(lock_);
      for (size_t k = 0; k < outcomes.size(); ++k) {
        held_ += outcomes[k].weight();
        slots_[(first + k) % window_] = std::move(outcomes[k]);
      }
      if (handing_on_) continue;
      handing_on_ = true;
      for (;;) {
        ready.clear();
        while (next_emit_ < next_take_ && slots_[next_emit_ % window_].done) {
          held_ -= slots_[next_emit_ % window_].weight();
          ready.push_back(std::move(slots_[next_emit_ % window_]));
          slots_[next_emit_ % window_] = Outcome{};
          ++next_emit_;
        }
        if (ready.empty()) break;
        const bool wanted = waiting_ > 0;
        lock.unlock();
        if (wanted) room_.notify_all();  // room for as many more
        for (const Outcome &o : ready) hand_on(o);
        lock.lock();
        for (Outcome &o : ready) spent_[o.maker].push_back(std::move(o));
      }
      handing_on_ = false;
    }
  }

  bool stopping() const { return stop_ || stopping_now(); }
  static bool stopping_now() { return g_signal.load(std::memory_order_relaxed) != 0; }

  Outcome process(const BatchInput &in) const {
    const Clock::time_point t0 = Clock::now();
    Outcome o;
    unsigned long long bytes = 0;
    std::string text;
    if (!in.error.empty()) {
      o.error = in.error;
    } else {
      OpenDocument doc(in.path.c_str());
      if (!doc.ok()) {
        const char *message = docx_last_error();
        o.error = *message ? message : "cannot open " + in.path;
        struct stat st;
        if (stat(in.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes = static_cast<unsigned long long>(st.st_size);
      } else {
        bytes = doc.get().zip_len;
        o.ok = op_.build(doc.get(), reading_, text);
        if (!o.ok) {
          const char *message = docx_last_error();
          o.error = *message ? message : "cannot read " + in.path;
        }
      }
    }
    if (o.ok && tree_) o.ok = tree_->write(output_name(in), text, o.error);
    const double ms = since(t0) * 1e3;
    if (lines_) {
      if (o.ok && !op_.json) {
        std::string value;
        append_json_string(value, text);
        text = std::move(value);
      } else if (o.ok) {
        text.pop_back();  // the line feed
      }
      o.line = record(in, o.ok, o.ok ? text : o.error, bytes, ms);
    }
    return o;
  }

  // {"path":…,"ok":true,"result":…,"bytes":…,"ms":…} or the same with
  // "ok":false and "error". `value` is the result as JSON, or the message.
  static std::string record(const BatchInput &in, bool ok, std::string_view value, unsigned long long bytes,
                            double ms) {
    std::string line = "{\"path\":";
    append_json_string(line, in.path);
    if (ok) {
      line += ",\"ok\":true,\"result\":";
      // The library's JSON, with any bytes that are not UTF-8 mended.
      append_utf8_repaired(line, value);
    } else {
      line += ",\"ok\":false,\"error\":";
      append_json_string(line, value);
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, ",\"bytes\":%llu,\"ms\":%.3f}\n", bytes, ms);
    line += tail;
    return line;
  }

  // The next outcome in input order: its record, its error on stderr, the
  // progress line. One thread at a time.
  // A document whose record could not be written counts for nothing.
  void hand_on(const Outcome &o) {
    if (lines_broken_) return;
    if (lines_ && !lines_->write_line(o.line, lines_error_)) {
      lines_broken_ = true;
      std::lock_guard<std::mutex> lock(lock_);
      stop_ = true;  // records that cannot be kept are not worth making
      return;
    }
    ++handed_;
    o.ok ? ++done_ : ++failed_;
    if (!o.ok) {
      clear_progress();
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, o.path.c_str(), o.error.c_str());
    }
    show_progress();
  }

  // "123/600 files, 45 files/s, 0:12 left", redrawn at most ten times a
  // second, only where standard error is a terminal; "600+" while the
  // walk goes on.
  void show_progress() {
    if (!progress_) return;
    const double elapsed = since(t0_);
    if (elapsed - last_drawn_ < 0.1) return;
    last_drawn_ = elapsed;
    const size_t found = found_.load(std::memory_order_relaxed);
    const bool more = !walk_over_.load(std::memory_order_relaxed);
    const double rate = static_cast<double>(handed_) / elapsed;
    const long s = static_cast<long>(static_cast<double>(found - handed_) / rate + 0.5);
    std::fprintf(stderr, "\r%zu/%zu%s files, %.0f files/s, %ld:%02ld left\033[K", handed_, found, more ? "+" : "",
                 rate, s / 60, s % 60);
    drawn_ = true;
  }

  void clear_progress() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

  int finish() {
    std::string closing_error;
    const bool closed = !lines_ || lines_->close(closing_error);
    if (lines_broken_)
      fail(lines_error_);
    else if (!closed)
      fail(closing_error);
    const int signo = g_signal.load(std::memory_order_relaxed);
    const std::string time = seconds_text(since(t0_));
    // A stop says so whenever it came, also when it cut the walk short and
    // every document found had been started: "not started" counts only
    // the documents the walk had found.
    if (signo)
      std::fprintf(stderr, "%s: batch: interrupted: %zu done, %zu failed, %zu not started, %s\n", kProgram, done_,
                   failed_, inputs_.size() - handed_, time.c_str());
    else
      std::fprintf(stderr, "%s: batch: %zu done, %zu failed, %s\n", kProgram, done_, failed_, time.c_str());
    if (signo) return 128 + signo;
    return failed_ || lines_broken_ || !closed ? 1 : 0;
  }

  const Operation &op_;
  const Reading reading_;
  const OutputTree *const tree_;
  JsonLinesFile *const lines_;
  Clock::time_point t0_;
  std::unordered_map<std::string, std::string> claimed_;  // the walk's: output name, first input
  std::vector<BatchInput> found_here_;                     // the walk's, not yet handed over
  std::atomic<size_t> idle_{0};                            // waiting_, read by the walk without the lock
  size_t found_count_ = 0;                                 // the walk's, inputs found so far
  size_t helpers_ = 0;                                     // started; the calling thread's, which walks
  bool no_more_helpers_ = false;
  std::vector<HelperStart> starts_;                        // helper k's in slot k
  cpu_set_t allowed_;                                      // the processors the process may use
  size_t jobs_ = 1;
  std::atomic<size_t> found_{0};       // inputs_.size(), for the progress line
  std::atomic<bool> walk_over_{false};  // walked_, for the progress line

  std::mutex lock_;
  std::condition_variable room_;  // the window moved on, or the run stops
  // The inputs as the walk finds them (a deque: they stay where they are
  // as it grows), all found once walked_. Input i's outcome waits in slot
  // i % window_: no thread takes an input a window ahead of the next
  // outcome to hand on. Guarded by lock_, as are the members below it
  // down to spent_.
  std::deque<BatchInput> inputs_;
  bool walked_ = false;
  std::vector<Outcome> slots_;
  size_t window_ = 0;
  size_t next_take_ = 0;
  size_t next_emit_ = 0;
  size_t held_ = 0;  // the weight of the outcomes in slots_
  size_t waiting_ = 0;  // threads waiting for room in the window
  size_t running_ = 0;  // helpers started and not yet retired
  std::condition_variable retired_;  // running_ fell to 0
  bool handing_on_ = false;
  bool stop_ = false;
  // Records handed on, by the thread that made them, for that thread to
  // free at its next turn. Freed by the handing-on thread, each large
  // record went back to its maker's malloc arena under that arena's lock,
  // which the maker holds for much of its own work: at eight threads a
  // fifth of their time went to waiting there.
  std::vector<std::vector<Outcome>> spent_;

  // The handing-on thread's alone.
  size_t handed_ = 0, done_ = 0, failed_ = 0;
  bool lines_broken_ = false;
  std::string lines_error_;
  const bool progress_ = isatty(STDERR_FILENO) == 1;
  bool drawn_ = false;
  double last_drawn_ = 0;
};

extern "C" void *helper_main(void *start) {
  const HelperStart &s = *static_cast<const HelperStart *>(start);
  s.batch->helper(s.self);
  return nullptr;
}

const Operation *find_operation(std::string_view name) {
  for (const Operation &op : kOperations)
    if (name == op.name) return &op;
  return nullptr;
}

bool parse_jobs(const char *text, unsigned long &jobs) {
  char *end = nullptr;
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  jobs = std::strtoul(text, &end, 10);
  return errno == 0 && *end == '\0' && jobs >= 1 && jobs <= kMaxJobs;
}

}  // namespace

int run_batch(const Args &a) {
  const Command *self = find_command("batch");
  const Operation *op = find_operation(a.operands[0]);
  if (!op) return usage_error(self, std::string("unknown operation '") + a.operands[0] + "' (content, tables or info)");
  // Only content has readings to choose from (and a suffix for each).
  const bool readings = op->plain_suffix != nullptr;
  if (a.plain && !readings) return usage_error(self, std::string("--plain does not apply to ") + op->name);
  if (a.rich && !readings) return usage_error(self, std::string("--rich does not apply to ") + op->name);
  if (a.rich && a.plain) return usage_error(self, "--rich and --plain exclude each other");
  if (a.output && a.json_lines) return usage_error(self, "-o and --jsonl exclude each other");
  unsigned long jobs = available_cores();
  if (a.jobs && !parse_jobs(a.jobs, jobs))
    return usage_error(self, "--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs));

  OutputTree tree;
  std::string error;
  if (a.output && !tree.open(a.output, error)) return fail(error);
  JsonLinesFile lines;
  if (!a.output && !lines.open(a.json_lines ? a.json_lines : "-", error)) return fail(error);

  const std::vector<const char *> paths(a.operands.begin() + 1, a.operands.end());
  const SignalGuard signals;
  keep_memory();
  // Files alone need no more threads than there are of them.
  const bool walks = std::any_of(paths.begin(), paths.end(), [](const char *p) {
    struct stat st;
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
  });
  if (!walks) jobs = std::min<unsigned long>(jobs, paths.size());
  const Reading reading = a.rich ? Reading::rich : a.plain ? Reading::plain : Reading::markdown;
  Batch batch(*op, reading, a.output ? &tree : nullptr, a.output ? nullptr : &lines);
  return batch.run(jobs, paths);
}

}  // namespace cli
