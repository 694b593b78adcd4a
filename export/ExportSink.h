#pragma once

#include <string>
#include <string_view>

#include "export/ExportFormats.h"
#include "logs/LogLineParser.h"
#include "merger/MergeEngine.h"

// Takes the merge's new delta log as it is written and keeps, instead of its lines, the same
// samples in an export format. The merge may start over; so does the text.
class ExportSink final : public MergeSink {
  public:
    ExportSink(ExportFormat format, ContestantNames names);
    bool Write(std::string_view bytes) override;
    bool Restart() override;
    std::string Error() const override { return error_; }

    // The whole export after the merge has written all; the sink is empty afterwards.
    std::string Finish();

  private:
    bool TakeLine(std::string_view line);

    ExportWriter writer_;
    const ExportFormat format_;
    const ContestantNames names_;
    LogLineParser parser_;
    std::string text_;
    std::string partial_;  // a line the last write did not end
    bool headerPassed_ = false;
    std::string error_;
};
