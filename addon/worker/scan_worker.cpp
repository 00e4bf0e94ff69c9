/*
 * Hands each ScanJob to the worker's TaskLoop through postWorkAndReply. The work reads the
 * document's address (empty when it is unavailable) and runs the scan with the job's generation,
 * and the ScanOutcome reaches done through replyTo.
 */
#include "addon/worker/scan_worker.h"

#include "platform/loop/post_reply.h"

namespace dialora {

ScanWorker::ScanWorker(PageScanFunction scan) : scan_(std::move(scan)) {}

bool ScanWorker::scan(ScanJob job, WindowRef replyTo,
                      std::function<void(const ScanOutcome&)> done) {
  return postWorkAndReply(
      loop_,
      [this, job = std::move(job)] {
        ScanOutcome outcome;
        outcome.generation = job.generation;
        DomResult<std::string> address = job.document->url();
        outcome.url = address.available() ? address.value() : std::string();
        outcome.count = scan_(job.document, *job.generationSource, job.generation);
        return outcome;
      },
      std::move(replyTo), std::move(done));
}

}  // namespace dialora
