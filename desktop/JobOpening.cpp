#include "desktop/JobOpening.h"

#include "app/FileLock.h"

#include <sys/stat.h>

namespace {

// Hands the load's progress to the opening.
class ForwardedProgress : public StepProgress {
public:
  explicit ForwardedProgress(std::function<void(uint64_t)> tell) : m_tell(std::move(tell)) {}
  void Advance(uint64_t done) override { m_tell(done); }

private:
  std::function<void(uint64_t)> m_tell;
};

} // namespace

JobOpening::JobOpening(std::string path, EditingJob::Reader reader) : m_path(std::move(path)) {
  struct stat st {};
  if (::stat(m_path.c_str(), &st) == 0)
    m_fileBytes = static_cast<uint64_t>(st.st_size);
  m_thread = std::thread([this, reader = std::move(reader)] { Run(reader); });
}

JobOpening::~JobOpening() {
  Cancel();
  if (m_thread.joinable())
    m_thread.join();
}

void JobOpening::Observe(ProgressCallback progress, DoneCallback done) {
  std::unique_lock lock(m_mutex);
  m_progress = std::move(progress);
  m_done = std::move(done);
  if (m_finished && m_done) {
    DoneCallback tell = m_done;
    lock.unlock();
    tell();
  }
}

bool JobOpening::Finished() const {
  std::lock_guard lock(m_mutex);
  return m_finished;
}

void JobOpening::Progressed(uint64_t done) {
  std::lock_guard lock(m_mutex);
  if (m_progress)
    m_progress(done);
}

void JobOpening::Run(EditingJob::Reader reader) {
  EditingJob::OpenOptions options;
  options.m_writable = false;
  options.m_holdLock = false;
  options.m_lockWait = LockWaitSeconds();
  // Without the layout a save would copy from (docs/format.md, "Saving"):
  // keeping it costs the window's opening about 0.05 s on a 200 MB file, a
  // quarter of its budget over `rpadmin check`, and its saves render the
  // whole file as before (docs/performance.md).
  options.m_keepLayout = false;
  options.m_cancel = &m_cancel;
  options.m_reader = std::move(reader);
  options.m_progress = [this](const std::string& step, uint64_t, uint64_t) {
    std::unique_ptr<StepProgress> progress;
    if (step.starts_with("loading "))
      progress = std::make_unique<ForwardedProgress>([this](uint64_t done) { Progressed(done); });
    return progress;
  };
  OpenError error;
  std::unique_ptr<EditingJob> job;
  try {
    job = EditingJob::Open(m_path, options, error);
  } catch (const std::exception& e) {
    error = {OpenError::Kind::BadFile, m_path + ": " + e.what()};
  } catch (...) {
    error = {OpenError::Kind::BadFile, m_path + ": unknown failure"};
  }
  DoneCallback tell;
  {
    std::lock_guard lock(m_mutex);
    m_job = std::move(job);
    m_error = std::move(error);
    m_finished = true;
    tell = m_done;
  }
  if (tell)
    tell();
}

std::unique_ptr<EditingJob> JobOpening::Take(OpenError& error) {
  if (m_thread.joinable())
    m_thread.join();
  std::lock_guard lock(m_mutex);
  if (m_cancel.load()) {
    m_job.reset();
    error = {OpenError::Kind::Cancelled, {}};
    return nullptr;
  }
  error = m_error;
  // The progress of later steps is no longer this opening's to tell.
  if (m_job)
    m_job->SetProgress({});
  return std::move(m_job);
}
