#include "prolog/step_loop.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "events/error.h"
#include "platform/conversions.h"
#include "prolog/prolog_bridge.h"

namespace {

/// Replaces value by the first answer of name/1, when there is one.
void ReadGridValue(TPrologBridge& bridge, const char* name, int32_t& value) {
  term_t answer = bridge.NewTermRefs(1);
  if (bridge.QueryFirst(name, answer, 1)) value = StrToInt(bridge.TermText(answer));
}

/// Hands one answer to the output document as an event of standard type n.
void AddAnswerEvent(TPrologBridge& bridge, TImpExp& output, term_t answer, int standard_type,
                    int32_t time) {
  auto event = std::make_unique<ee::TEvent>();
  event->Time = time;
  for (auto& pair : bridge.ReadAnswerList(answer))
    event->Parameters.push_back(ee::TParameter{std::move(pair.first), std::move(pair.second)});
  event->Type = output.AddStandardEventType(standard_type);
  output.InsertEvent(event.release());
}

constexpr int kOutputType = 0;
constexpr int kSetupType = 4;

}  // namespace

void RunStepLoop(TPrologBridge& bridge, TImpExp& output) {
  TPrologBridge::TFrame loop_frame;
  bridge.CallText("init");

  int32_t begin = 0, end = 0, step = 1;
  ReadGridValue(bridge, "begin", begin);
  ReadGridValue(bridge, "end", end);
  ReadGridValue(bridge, "step", step);
  // The loop could never reach the end of the grid.
  if (step <= 0) throw TError("Time step is not positive!");

  {
    TPrologBridge::TFrame setup_frame;
    term_t answer = bridge.NewTermRefs(1);
    if (bridge.QueryFirst("setup_events", answer, 1))
      AddAnswerEvent(bridge, output, answer, kSetupType, 0);
  }

  const predicate_t main_step = bridge.Predicate("main_step", 2);
  for (int32_t t = begin; t < end;) {
    {
      TPrologBridge::TFrame step_frame;
      term_t args = bridge.NewTermRefs(2);
      if (!PL_put_int64(args, t)) throw std::runtime_error("cannot build a Prolog term");
      if (bridge.QueryFirst(main_step, args))
        AddAnswerEvent(bridge, output, args + 1, kOutputType, t);
    }
    // A grid point beyond the 32-bit range lies past any end: the grid ends
    // here instead of wrapping around to negative times.
    int64_t next = static_cast<int64_t>(t) + step;
    if (next > std::numeric_limits<int32_t>::max()) break;
    t = static_cast<int32_t>(next);
  }
}
