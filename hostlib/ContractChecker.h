// The host's side of the contract as rules: which fields of the
// HostParamBlock the plug-in writes and in which selectors, which calls it
// may make where and with which arguments, and which records it must only
// read. Every breach becomes one line of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/HostRecords.h"
#include "hostlib/HostMemory.h"

namespace hostlib {

class ContractChecker {
public:
    // A call of ENTRYPOINT1 begins with this selector and the keptRecord the
    // host passes in it.
    void BeginCall(int16_t selector, cadrelune::Handle keptRecord);
    // The selector of the call that began last.
    int16_t Selector() const { return selector_; }
    cadrelune::Handle KeptRecordAtEntry() const { return keptRecordAtEntry_; }

    // Inside a call: whether the contract lets the plug-in make this call in
    // the current selector, with these arguments. dataWordEmpty: no
    // StateRecord exists yet.
    void CheckCall(std::string_view name, std::initializer_list<int64_t> args, bool dataWordEmpty);

    // After the call. The data word as it was before and is now.
    void CheckDataWord(cadrelune::Handle before, cadrelune::Handle after);
    // The bytes of the HostParamBlock, and of the host's tail past it, as they
    // were before and are now.
    void CheckBlock(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);
    // The bytes of the records the plug-in only reads, before and now.
    void CheckHostRecords(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);
    // The handles made before the call whose blocks it changed.
    void CheckHandleBlocks(const std::vector<SizedHandle>& changed, cadrelune::Handle dataWord);

    void Report(std::string breach) { violations_.push_back(std::move(breach)); }
    // A breach of the current selector: "selector N " and what.
    void ReportInSelector(const std::string& what);

    const std::vector<std::string>& Violations() const { return violations_; }
    // Offsets of the HostParamBlock bytes that the last call changed.
    const std::vector<size_t>& LastChangedOffsets() const { return lastChanged_; }

private:
    int16_t selector_ = 0;
    cadrelune::Handle keptRecordAtEntry_ = nullptr;
    std::vector<std::string> violations_;
    std::vector<size_t> lastChanged_;
};

// The byte ranges of the HostParamBlock that the plug-in may write.
bool PluginMayWrite(size_t offset);

} // namespace hostlib
