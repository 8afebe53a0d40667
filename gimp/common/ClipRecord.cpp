#include "ClipRecord.h"

#include <cstring>
#include <unistd.h>
#include <vector>

#include "ClipParasite.h"
#include "PluginHost.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "util/UniqueFd.h"

namespace gimp_cadrelune {

bool GridOf(const TrailerRecord& r, FrameGrid* grid)
{
    *grid = cadrelune::KeptGrid(r);
    return grid->IsGrid();
}

bool KeptRecord(hostlib::Host& host, TrailerRecord* record)
{
    const cadrelune::Handle kept = host.Block().keptRecord;
    if (kept == nullptr || host.HandleSize(kept) < sizeof *record) {
        return false;
    }
    std::memcpy(record, *kept, sizeof *record);
    return true;
}

bool ImageRecord(gimp::ImageId image, TrailerRecord* record)
{
    std::vector<uint8_t> data;
    if (!gimp::ImageParasite(image, kClipRecordParasite, &data) || data.size() < sizeof *record) {
        return false;
    }
    std::memcpy(record, data.data(), sizeof *record);
    return true;
}

void AttachClipRecord(hostlib::Host& host, gimp::ImageId image)
{
    auto& copies = host.Resources(cadrelune::kTrailerResourceType);
    if (copies.empty()) {
        return;
    }
    const cadrelune::Handle copy = copies.front();
    const size_t size = host.HandleSize(copy);
    gimp::AttachImageParasite(image, kClipRecordParasite, *copy, size);
}

bool SummariseClip(const char* filename, ClipSummary* summary, std::string* error)
{
    PluginHost plugin;
    if (!plugin.Load(error)) {
        return false;
    }
    util::UniqueFd fd = OpenClipFile(filename, ClipReading::firstFrames, error);
    if (fd.Get() < 0) {
        return false;
    }
    hostlib::Host& host = plugin.Host();
    // Read start describes the document and then asks for a buffer of one
    // frame block, which this host refuses: it reads no frame, and a clip of
    // large frames costs nothing to look at. Everything it answers is set
    // before that request.
    host.options.maxBufferBytes = 0;
    host.Block().fileRef = fd.Get();
    int16_t result = host.Call(cadrelune::selectorReadPrepare);
    if (result == 0) {
        result = host.Call(cadrelune::selectorReadStart);
        host.Call(cadrelune::selectorReadFinish);
    }
    fd.Reset();
    const bool described = host.Count("allocateBuffer") > 0 && KeptRecord(host, &summary->record);
    if (!described) {
        *error = DescribeResult(result != 0 ? result : int16_t{cadrelune::resultCannotRead});
        return false;
    }
    summary->documentColumns = host.Block().imageColumns;
    summary->documentRows = host.Block().imageRows;
    return true;
}

} // namespace gimp_cadrelune
