// A clip cut, reordered, repeated or re-timed into a new one, and clips of
// one frame size joined end to end, read and written through the plug-in.
#include <algorithm>

#include "cli/Arguments.h"
#include "cli/ClipSequence.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "format/TrailerCheck.h"

namespace cli {

namespace {

SequenceOutput OutputOf(const std::string& clip, const std::vector<std::string>& inputs, double fps, bool noSync,
                        bool force)
{
    SequenceOutput output;
    output.clip = clip;
    output.fps = fps;
    output.target.sync = !noSync;
    output.target.force = force;
    output.target.inputs = inputs;
    for (const std::string& input : inputs) {
        output.target.inputs.push_back(imageio::TimingPath(input));
    }
    return output;
}

} // namespace

int RunEdit(const SessionOptions& session, const EditArguments& a)
{
    const auto select = [&a](int32_t frames) {
        std::vector<int32_t> order;
        if (a.keep.empty()) {
            for (int32_t k = 0; k < frames; ++k) {
                order.push_back(k);
            }
        } else {
            order = ParseFrameList(a.keep, frames, "--keep");
        }
        if (a.reverse) {
            std::reverse(order.begin(), order.end());
        }
        if (static_cast<int64_t>(order.size()) * a.loop > cadrelune::kMostFramesWritten) {
            throw Failure(kExitUsage, "--loop " + std::to_string(a.loop) + " makes " +
                                          std::to_string(static_cast<int64_t>(order.size()) * a.loop) +
                                          " frames, more than " + std::to_string(cadrelune::kMostFramesWritten));
        }
        std::vector<int32_t> looped;
        for (int32_t i = 0; i < a.loop; ++i) {
            looped.insert(looped.end(), order.begin(), order.end());
        }
        return looped;
    };
    return WriteClipSequence(session, {SequenceInput{a.input, {}}}, OutputOf(a.output, {a.input}, a.fps, a.noSync, a.force),
                             "edit", select);
}

int RunJoin(const SessionOptions& session, const JoinArguments& a)
{
    if (a.clips.size() < 3) {
        throw Failure(kExitUsage, "join: name the clips to join, then the clip to write");
    }
    const std::vector<std::string> inputs(a.clips.begin(), a.clips.end() - 1);
    std::vector<SequenceInput> sequence;
    for (const std::string& clip : inputs) {
        sequence.push_back(SequenceInput{clip, {}});
    }
    return WriteClipSequence(session, sequence, OutputOf(a.clips.back(), inputs, a.fps, a.noSync, a.force), "join");
}

Command AddEditCommand(CLI::App& app)
{
    struct Options {
        SessionOptions session;
        EditArguments edit;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command = AddCommand(
        app, "edit", "Write OUT from CLIP's frames: some of them, in another order, repeated or re-timed; read "
                     "and written through the plug-in, with the clip's timing (CLIP.json) carried along");
    command->add_option("CLIP", o->edit.input, "The clip to read")->required();
    command->add_option("OUT", o->edit.output, "The clip to write")->required();
    command
        ->add_option("--keep", o->edit.keep,
                     "The frames to keep, in this order, counted from 0 as frames names them: frames and ranges, "
                     "ascending or descending, each as often as wanted (3-10,12,10-3)")
        ->type_name("LIST");
    command->add_flag("--reverse", o->edit.reverse, "The frames kept, last first");
    command->add_option("--loop", o->edit.loop, "The frames kept this many times over (default 1)")
        ->check(IntegerRange(1, cadrelune::kMostFramesWritten));
    command->add_option("--fps", o->edit.fps, "Time every frame at this rate (default: the clip's own timing)")
        ->check(NumberRange(0.02, 1000.0));
    AddNoSyncOption(*command, o->edit.noSync);
    AddForceOption(*command, o->edit.force);
    AddSessionOptions(*command, o->session, true);
    return {command, [o] { return RunEdit(o->session, o->edit); }};
}

Command AddJoinCommand(CLI::App& app)
{
    struct Options {
        SessionOptions session;
        JoinArguments join;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command = AddCommand(
        app, "join", "Write OUT from the frames of every CLIP in turn (clips of one frame size), read and written "
                     "through the plug-in, with their timing (CLIP.json) carried along");
    command->add_option("CLIPS", o->join.clips, "The clips to join, then the clip to write")
        ->type_name("CLIP... OUT")
        ->required();
    command->add_option("--fps", o->join.fps, "Time every frame at this rate (default: the clips' own timing)")
        ->check(NumberRange(0.02, 1000.0));
    AddNoSyncOption(*command, o->join.noSync);
    AddForceOption(*command, o->join.force);
    AddSessionOptions(*command, o->session, true);
    return {command, [o] { return RunJoin(o->session, o->join); }};
}

} // namespace cli
