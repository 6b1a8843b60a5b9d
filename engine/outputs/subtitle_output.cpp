/*
 * Feeds the packets of one subpicture stream to a single assembler, whose sink passes each
 * complete unit on to whichever writers exist. Both writers are given that same assembler. Timing
 * calls concern the PGS writer alone. close() comes last, because the totals are only final then.
 */
#include "engine/outputs/subtitle_output.h"

#include <exception>
#include <utility>

#include "engine/outputs/pgs_output.h"
#include "engine/outputs/sup_output.h"

namespace korvald {

// The sink captures `this` before sup_ and pgs_ are constructed; it runs for complete units only,
// and none exists until packets arrive.
SubtitleOutput::SubtitleOutput(SubtitleFiles files, std::uint8_t substreamId,
                               PgsConversionOptions options)
    : assembler_(substreamId, [this](const SpuUnit& unit) {
          // The SUP file takes the unit first: it keeps every unit, whatever the PGS makes of it.
          if (sup_) {
              sup_->unit(unit);
          }
          if (pgs_) {
              pgs_->unit(unit);
          }
      })
{
    // assembler_ is declared before both writers, so it is built before them and outlives them.
    if (files.sup) {
        sup_ = std::make_unique<SupWriter>(std::move(*files.sup), assembler_);
    }
    if (files.pgs) {
        pgs_ = std::make_unique<PgsWriter>(std::move(*files.pgs), assembler_, options);
    }
}

// The writers' files close quietly with them.
SubtitleOutput::~SubtitleOutput() = default;

void SubtitleOutput::packet(std::optional<std::uint64_t> pts, bool scrambled)
{
    assembler_.packet(pts, scrambled);
}

void SubtitleOutput::payload(const std::uint8_t* data, std::size_t size)
{
    assembler_.payload(data, size);
}

void SubtitleOutput::flush()
{
    if (sup_) {
        sup_->flush();
    }
    if (pgs_) {
        pgs_->flush();
    }
}

void SubtitleOutput::startPart2()
{
    if (pgs_) {
        pgs_->startPart2();
    }
}

void SubtitleOutput::setTiming(FeaturePart part, PgsPartTiming timing)
{
    if (pgs_) {
        pgs_->setTiming(part, timing);
    }
}

void SubtitleOutput::setFrameRate(std::uint8_t code)
{
    if (pgs_) {
        pgs_->setFrameRate(code);
    }
}

std::optional<PgsUnitCounts> SubtitleOutput::pgsUnits() const
{
    if (!pgs_) {
        return std::nullopt;
    }
    return PgsUnitCounts{pgs_->converted(), pgs_->leftOut()};
}

void SubtitleOutput::close()
{
    if (closed_) {
        return;
    }
    // Set before the work, so a second call after a throw returns at once.
    closed_ = true;
    // Runs before the counts are read, so a unit still open counts as dropped: four whole units
    // and a short fifth give "4 units written, 1 dropped".
    assembler_.endOfStream();
    // Both files are closed whatever happens to the other; the first error is the one thrown.
    std::exception_ptr failure;
    std::vector<std::string> counts;
    if (sup_) {
        counts.push_back(std::to_string(assembler_.unitsWritten()) + " units written, " +
                         std::to_string(assembler_.unitsDropped()) + " dropped");
        try {
            sup_->close();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (pgs_) {
        try {
            pgs_->close();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
        counts.push_back(pgs_->counts());
    }
    // Comes before the rethrow, so takeNotes() still yields the totals when a file failed to
    // close.
    assembler_.summarise(counts);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace korvald
