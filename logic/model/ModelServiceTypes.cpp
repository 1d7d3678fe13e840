/*
 * Renders a stream event as its case name with the values in brackets, by visiting the variant.
 * The visitor has one overload per alternative, so adding an alternative to the event also calls
 * for an overload here.
 */
#include "model/ModelServiceTypes.h"

namespace zorvy {

std::string describe(const ModelStreamEvent& event) {
    struct Visitor {
        std::string operator()(const ModelStreamEvent::Context& c) const {
            return "context(" + std::to_string(c.contextTokens) + ", " + std::to_string(c.contextLimit) + ", " +
                   std::to_string(c.runtimeKvSize) + ", " + (c.promptCache ? "true" : "false") + ")";
        }
        // Leaves out both times and the reused token count: 12 prompt tokens, 5 generated and the
        // reason "stop" give "metrics(12, 5, stop)".
        std::string operator()(const ModelStreamEvent::Metrics& m) const {
            return "metrics(" + std::to_string(m.metrics.promptTokens) + ", " +
                   std::to_string(m.metrics.generationTokens) + ", " + m.metrics.stopReason + ")";
        }
        std::string operator()(const ModelStreamEvent::Status& s) const { return "status(" + s.message + ")"; }
        std::string operator()(const ModelStreamEvent::Reasoning& r) const { return "reasoning(" + r.text + ")"; }
        std::string operator()(const ModelStreamEvent::Delta& d) const { return "delta(" + d.text + ")"; }
        std::string operator()(const ModelStreamEvent::Done& d) const {
            // An absent finish reason prints as nil, for example "done(nil, 0)".
            return "done(" + d.finishReason.value_or("nil") + ", " + std::to_string(d.generationTokens) + ")";
        }
    };
    return std::visit(Visitor{}, event.value);
}

}  // namespace zorvy
