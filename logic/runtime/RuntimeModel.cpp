// Construction, destruction and the model lifecycle of NativeAgentRuntime.
#include "runtime/NativeAgentRuntime.h"

#include "files/FileCallNormalizer.h"
#include "files/FilePromptProviders.h"
#include "files/ManagedFileLibrary.h"
#include "state/ZorvyServerClient.h"

namespace zorvy {

namespace {

// The families' prompt providers with the file tool's own added (it is always built).
std::shared_ptr<const ToolPromptProviders> withFilePrompts(const std::shared_ptr<const ToolPromptProviders>& given) {
    // Works on a copy, so the provider set passed in through the options is not changed for others
    // that share it. A null pointer starts from a default set.
    auto providers = std::make_shared<ToolPromptProviders>(given ? *given : ToolPromptProviders());
    files::addFilePromptProviders(*providers);
    return providers;
}

// The families this build has: the file tool.
std::shared_ptr<const ToolRouter> defaultRouter() {
    ToolFamilies families;
    families.files = std::make_shared<const files::FileToolNormalizer>();
    return std::make_shared<const ToolRouter>(std::move(families));
}

}  // namespace

// Missing options get defaults here: the process environment, the default router and a dispatcher
// that reports tools as unavailable. The router, prompts and dispatcher read the member options_,
// not the parameter, which has been moved from by then. Members are initialised in the order the
// class declares them, so options_ must stay declared ahead of those three.
NativeAgentRuntime::NativeAgentRuntime(std::shared_ptr<GenerationBackend> backend, std::shared_ptr<AppStore> store,
                                       Options options)
    : backend_(std::move(backend)),
      environment_(options.environment ? options.environment : &Environment::process()),
      options_(std::move(options)),
      router_(options_.router ? options_.router : defaultRouter()),
      toolPrompts_(withFilePrompts(options_.toolPrompts)),
      dispatcher_(options_.dispatcher ? options_.dispatcher : std::make_shared<UnavailableToolDispatcher>()),
      appStore_(std::move(store)) {
    makeSharedHost();
    if (!options_.deleteServerToken) {
        // The default hooks capture the environment pointer rather than the runtime, so a copied
        // hook does not refer back to this object. The environment is not owned and has to outlive
        // them.
        const Environment* env = environment_;
        options_.deleteServerToken = [env](std::int64_t userId) { ZorvyServer(*env).deleteToken(userId); };
    }
    if (!options_.applyDefaultDestination) {
        const Environment* env = environment_;
        options_.applyDefaultDestination = [env](const ToolCall& call, const std::string& userRequest,
                                                 const std::filesystem::path& managedDirectory,
                                                 const std::vector<std::filesystem::path>& grantedFolders) {
            return files::ManagedFileLibrary::applyingDefaultDestination(call, userRequest, managedDirectory, *env,
                                                                         grantedFolders);
        };
    }
}

NativeAgentRuntime::~NativeAgentRuntime() {
    // Callers beside the turns are refused from here on; the calls under way end first.
    detachSharedHost();
    // The records are swapped into a local list under the lock and joined after it is released.
    // Joining while holding turnsMutex_ would deadlock with any turn thread that needs the mutex
    // to finish. Cancelling first lets the threads end early instead of running their replies to
    // the end.
    std::list<TurnRecord> turns;
    {
        std::lock_guard lock(turnsMutex_);
        shuttingDown_ = true;
        for (auto& turn : turns_) turn.cancel->cancel();
        turns.swap(turns_);
    }
    for (auto& turn : turns)
        if (turn.thread.joinable()) turn.thread.join();
    // A plan creation waits on the executor and the model lane: stopped while they run.
    planCancel_->cancel();
    planLane_.stop();
    accountLane_.stop();
    // Turn threads block on executor jobs while they run tools, so the executor stops only after
    // they have been joined.
    executor_.stop();
    modelLane_.stop();
}

std::shared_ptr<LocalModelService> NativeAgentRuntime::makeService(const LocalModel& model) const {
    // The options are copied so that filling in the environment affects this service alone.
    LocalModelServiceOptions serviceOptions = options_.modelServiceOptions;
    if (!serviceOptions.environment) serviceOptions.environment = environment_;
    return LocalModelService::create(model.directory, backend_, serviceOptions);
}

std::future<void> NativeAgentRuntime::prepare(LocalModel model) {
    return modelLane_.call([this, model = std::move(model)] { prepareOnLane(model); });
}

// Selects a model without loading it. The mutex is held only to read the old state and to swap in
// the new one, so currentModel is not blocked while the old service unloads. Model and service are
// replaced together under one lock, and readers never see a new model paired with the old service.
void NativeAgentRuntime::prepareOnLane(const LocalModel& model) {
    std::shared_ptr<LocalModelService> old;
    {
        std::lock_guard lock(modelMutex_);
        // Choosing the model that is already selected leaves its service alone, loaded or not.
        if (selectedModel_ == model) return;
        old = modelService_;
    }
    // Stops and joins a generation still running on the old service; turns that hold it
    // keep the object alive until they end.
    if (old) old->unload();
    auto fresh = makeService(model);
    std::lock_guard lock(modelMutex_);
    selectedModel_ = model;
    modelService_ = std::move(fresh);
}

std::optional<LocalModel> NativeAgentRuntime::currentModel() const {
    std::lock_guard lock(modelMutex_);
    return selectedModel_;
}

std::future<bool> NativeAgentRuntime::modelReadsImages() {
    return modelLane_.call([this] {
        // The shared pointer is copied under the lock and used after it, which keeps the service
        // alive without holding modelMutex_ during its calls. No service, or a service without a
        // backend, answers false.
        std::shared_ptr<LocalModelService> service;
        {
            std::lock_guard lock(modelMutex_);
            service = modelService_;
        }
        return service && service->backend() && service->backend()->readsImages();
    });
}

std::future<bool> NativeAgentRuntime::isModelLoaded() {
    return modelLane_.call([this] {
        std::shared_ptr<LocalModelService> service;
        {
            std::lock_guard lock(modelMutex_);
            service = modelService_;
        }
        return service ? service->isLoaded() : false;
    });
}

std::future<void> NativeAgentRuntime::loadModel(LocalModel model, std::function<void(const ModelLoadPhase&)> onPhase) {
    return modelLane_.call(
        [this, model = std::move(model), onPhase = std::move(onPhase)] { loadModelOnLane(model, onPhase); });
}

// Reports its progress as phases. Switching from a model A with a service to B gives unloading A,
// loading B, ready. A first load gives loading and ready, and asking for the model that is already
// loaded gives ready alone.
void NativeAgentRuntime::loadModelOnLane(const LocalModel& model,
                                         const std::function<void(const ModelLoadPhase&)>& onPhase) {
    auto report = [&](const ModelLoadPhase& phase) {
        if (onPhase) onPhase(phase);
    };
    std::optional<LocalModel> previous;
    std::shared_ptr<LocalModelService> service;
    {
        std::lock_guard lock(modelMutex_);
        previous = selectedModel_;
        service = modelService_;
    }
    const bool differs = previous != model;
    if (service && differs) {
        report(ModelLoadPhase::unloading(previous));
        service->unload();
    }
    // A missing service is checked as well as a changed model, because without one there is
    // nothing to load even if the selection matches.
    if (differs || !service) {
        service = makeService(model);
        // The new selection is published before loading starts, so currentModel already names the
        // new model while its load is under way.
        std::lock_guard lock(modelMutex_);
        selectedModel_ = model;
        modelService_ = service;
    }
    if (service->isLoaded()) {
        report(ModelLoadPhase::ready());
        return;
    }
    report(ModelLoadPhase::loading(model));
    // If loading throws, the final ready phase is not reported and the error leaves through the
    // lane's job; the selection stays on the requested model.
    service->ensureLoadedPublic();
    report(ModelLoadPhase::ready());
}

}  // namespace zorvy
