#pragma once
// The one place that assembles the tool families this build has: the router's normalisers,
// the prompt providers and the dispatcher that runs their calls. A family that lands adds
// its line to each of the three here.
#include "agent/AgentRuntimeOptions.h"
#include "dispatch/NativeToolDispatcher.h"
#include "agent/ToolRouter.h"
#include "tools/ToolPromptProvider.h"

namespace zorvy::dispatch {

// The router families of this build: the file tool, the terminal tool, document text
// recognition, the office functions, reminders, goals, the calendar, Google Docs and Drive,
// Gmail, the connected apps (Slack, Discord, X) and the Telegram functions and capabilities.
ToolFamilies builtToolFamilies();
// Adds the prompt providers of this build's families to `providers`; `env` supplies the
// reminder prompt's clock and must outlive them.
void addBuiltPromptProviders(ToolPromptProviders& providers, const Environment& env = Environment::process());

// `options` with every absent collaborator of the tool families filled in: a router over
// builtToolFamilies(), the built prompt providers added to the given ones, and a
// NativeToolDispatcher made from `dispatcherOptions` (its environment defaulting to the
// runtime's). Collaborators already given are kept.
NativeAgentRuntimeOptions withBuiltFamilies(NativeAgentRuntimeOptions options,
                                            NativeToolDispatcher::Options dispatcherOptions = {});

}  // namespace zorvy::dispatch
