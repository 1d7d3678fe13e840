// The model side of the chat view model: installed folders and the curated catalogue,
// the selected model (remembered under "selectedModelKey"), loading it into the runtime
// with a visible state, and downloading a curated tier.
//
// Every activation takes a number; only the latest one writes the load state, the status
// line and the ready model, so an older load ending late never overwrites a newer one.
#include "app/viewmodel/ChatViewModel.h"

#include "app/desktop/UiText.h"
#include "app/viewmodel/ModelInstallWorker.h"
#include "runtime/NativeAgentRuntime.h"
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "interface/ShownNumbers.h"
#include "interface/UserDefaults.h"
#include "model/ModelCatalog.h"
#include "model/ModelInstaller.h"
#include "model/RecommendedModel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace zorvy {

namespace {

constexpr std::string_view kSelectedModelKey = "selectedModelKey";
// Bytes in one GiB, 1024 * 1024 * 1024, as a double so the division in memoryLabel keeps its
// fraction.
constexpr double kGiB = 1073741824.0;

// Folder names are compared without regard to case: "Model-A" and "model-a" are the same model.
bool sameFolderName(const std::string& a, const std::string& b) { return text::lowercased(a) == text::lowercased(b); }

// `folder` without a trailing separator, absolute and standardised.
std::filesystem::path standardFolder(std::filesystem::path folder) {
    // A path ending in a separator has an empty file name, and its parent is the same path without
    // the separator: "/models/a/" becomes "/models/a". The root "/" is its own parent and stays as
    // it is.
    folder = standardizedFilePath(folder);
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    return folder;
}

// The platform wording is applied first, so the text lookup receives the sentence already adapted
// to the platform.
QString noCompatibleModelText() { return uiText(platformWording("No installed model is compatible with this Mac")); }

}  // namespace

// ---- Compatibility and derived values

std::uint64_t ChatViewModel::physicalMemory() const { return environment().physicalMemory().value_or(0); }

// A memory size that cannot be read arrives here as 0 bytes.
bool ChatViewModel::isModelCompatible(const ZorvyModelSpec& spec) const { return spec.isCompatible(physicalMemory()); }

// An id outside the curated list gives false, whereas an installed model without a spec gives true
// in the LocalModel overload.
bool ChatViewModel::isModelCompatible(const QString& specId) const {
    for (const auto& spec : ZorvyModels::all())
        if (qtText(spec.id) == specId) return isModelCompatible(spec);
    return false;
}

// Without a spec there is no known memory requirement to check, so the user's own model folders
// are allowed.
bool ChatViewModel::isModelCompatible(const LocalModel& model) const {
    const auto spec = model.spec();
    return !spec || isModelCompatible(*spec);
}

QString ChatViewModel::incompatibilityMessage(const ZorvyModelSpec& spec) const {
    return uiTextFormat(platformWording("%@ requires %@ and cannot run on this Mac."),
                        {qtText(spec.brand), qtText(shownMemoryRequirement(spec.minMemoryGB, language_))});
}

// False while another model is being loaded, even if one had been ready before.
bool ChatViewModel::isModelReady() const { return modelLoadState_.kind() == ModelLoadState::Kind::ready; }

QString ChatViewModel::memoryLabel() const {
    // 17179869184 bytes divided by kGiB gives 16.0; unknown memory gives 0.
    return qtText(shownGigabytes(double(physicalMemory()) / kGiB, 0, language_));
}

std::vector<ZorvyModelSpec> ChatViewModel::starterModelOptions() const {
    return ZorvyModels::starterModels(physicalMemory());
}

QVariantList ChatViewModel::starterModelOptionsValue() const {
    QVariantList list;
    for (const auto& spec : starterModelOptions()) list.push_back(variantOf(spec));
    return list;
}

// ---- Discovery and selection

std::optional<LocalModel> ChatViewModel::installedModel(const std::filesystem::path& folder) const {
    // Discovery works on a folder that contains models, so the parent is searched and the wanted
    // folder picked from the result. Both paths are normalised first, or a trailing separator
    // would hide a match. Nothing is returned if discovery does not recognise the folder as a
    // model.
    const auto wanted = standardFolder(folder);
    for (const auto& model : ModelCatalog::discover({wanted.parent_path()}))
        if (standardFolder(model.directory) == wanted) return model;
    return std::nullopt;
}

// Rebuilds the model list, the catalogue and the selection from what is on disk, in that order,
// since each step reads the previous one's result. It loads nothing itself; callers activate the
// selection when they want it. An empty or non-local URL means no preference.
void ChatViewModel::refreshModels(const QUrl& preferredModelURL) {
    auto found = ModelCatalog::discover(ModelCatalog::searchRoots(modelBundle_, environment()));
    // A config.json found damaged is kept aside; the start-up tells it with the account, a
    // later look at once.
    if (ModelCatalog::keepUnreadableConfigurationsAside(found, std::chrono::system_clock::now()) > 0 &&
        accountRefreshEnded_)
        tellDamagedFiles();

    std::optional<LocalModel> preferred;
    if (preferredModelURL.isLocalFile()) preferred = installedModel(preferredModelURL.toLocalFile().toStdString());
    if (preferred) {
        // The preferred folder replaces others of the same name, for instance one found under a
        // different search root, so the name appears once and points to the preferred folder.
        std::erase_if(found, [&](const LocalModel& m) { return sameFolderName(m.name, preferred->name); });
        found.insert(found.begin(), *preferred);
    }
    // The sort is stable: models with equal rank keep their discovery order, and the preferred
    // one, inserted at the front, stays ahead of its equals.
    std::stable_sort(found.begin(), found.end(), [](const LocalModel& a, const LocalModel& b) {
        return ZorvyModels::orderForFolder(a.name) < ZorvyModels::orderForFolder(b.name);
    });
    // Has to come before the catalogue and chooseModel, which both read models_.
    setModels(found);

    std::vector<ModelCatalogEntry> entries;
    for (const auto& spec : ZorvyModels::all()) {
        // An entry without an installed model is a tier that is not on disk.
        ModelCatalogEntry entry{spec, std::nullopt};
        for (const auto& model : models_) {
            // A curated tier is recognised by its folder name alone; the first match in sorted
            // order is taken.
            if (sameFolderName(model.name, spec.key)) {
                entry.installed = model;
                break;
            }
        }
        entries.push_back(std::move(entry));
    }
    setCatalog(std::move(entries));

    // chooseModel still sees the old selection here, which is how a refresh keeps the user's model
    // when it is still present.
    setSelectedModel(chooseModel(preferred));
    // With no choice the stored name is left untouched, so the remembered model can be picked
    // again once it is back.
    if (selectedModel_) defaults().set(kSelectedModelKey, selectedModel_->name);

    if (models_.empty()) {
        setStatus(uiText("No local model found"));
    } else if (!selectedModel_) {
        setStatus(noCompatibleModelText());
    } else {
        setStatus(uiText("Ready"));
    }
}

// Goes from the most to the least specific wish: the preferred model, the current selection, the
// remembered folder name, the recommendation for this memory size, then the first compatible model
// in list order. Each step requires the model to be installed and compatible. If the remembered
// model was removed from disk, for example, the recommended one is tried next.
std::optional<LocalModel> ChatViewModel::chooseModel(const std::optional<LocalModel>& preferred) const {
    // Returns the entry from the fresh list and not the caller's object, so a selection whose
    // folder has gone is dropped.
    auto byId = [this](const std::string& id) -> std::optional<LocalModel> {
        for (const auto& model : models_)
            if (model.id == id && isModelCompatible(model)) return model;
        return std::nullopt;
    };
    auto byFolderName = [this](const std::string& name) -> std::optional<LocalModel> {
        for (const auto& model : models_)
            if (sameFolderName(model.name, name) && isModelCompatible(model)) return model;
        return std::nullopt;
    };
    if (preferred)
        if (auto model = byId(preferred->id)) return model;
    if (selectedModel_)
        if (auto model = byId(selectedModel_->id)) return model;
    if (const auto stored = defaults_->string(kSelectedModelKey))
        if (auto model = byFolderName(*stored)) return model;
    if (auto model = byFolderName(recommendedModelKey(physicalMemory()))) return model;
    for (const auto& model : models_)
        if (isModelCompatible(model)) return model;
    return std::nullopt;
}

// An id that is not in the list is ignored.
void ChatViewModel::selectModel(const QString& modelId) {
    for (const auto& model : models_) {
        if (qtText(model.id) == modelId) {
            // Passed as a copy, so the argument stays valid even if models_ is replaced during the
            // call.
            selectModel(LocalModel(model));
            return;
        }
    }
}

// An incompatible model changes the status line alone: selection, remembered name and load state
// stay as they were.
void ChatViewModel::selectModel(const LocalModel& model) {
    if (const auto spec = model.spec(); spec && !isModelCompatible(*spec)) {
        setStatus(incompatibilityMessage(*spec));
        return;
    }
    // Selected and remembered before loading, so the choice survives a failed load and
    // retryModelLoad tries the same model.
    setSelectedModel(model);
    defaults().set(kSelectedModelKey, model.name);
    // Loaded already: only while the state still says so (a newer activation may be running).
    if (isModelReady() && modelLoadState_.model() == model) return;
    activate(model);
}

// ---- Loading

void ChatViewModel::ensureModelLoaded() {
    // Acts just on the untouched state, so repeated calls neither restart a running load nor
    // repeat a failed one; that is left to retryModelLoad.
    if (modelLoadState_.kind() != ModelLoadState::Kind::none) return;
    if (!loadSelectedModel()) {
        setStatus(noCompatibleModelText());
        // Leaves the initial state, so the next call returns at once.
        setModelLoadState(ModelLoadState::failed(noCompatibleModelText().toStdString()));
    }
}

void ChatViewModel::retryModelLoad() {
    if (!loadSelectedModel()) setStatus(noCompatibleModelText());
}

// True means an activation was started, not that the model is loaded; the outcome arrives later
// through the load state.
bool ChatViewModel::loadSelectedModel() {
    // An incompatible selection is replaced by looking at the disk again, since chooseModel
    // accepts compatible models alone. A missing selection triggers no new search.
    if (selectedModel_ && !isModelCompatible(*selectedModel_)) refreshModels();
    if (!selectedModel_ || !isModelCompatible(*selectedModel_)) return false;
    // A copy, because activate takes a reference and selectedModel_ may change meanwhile.
    activate(LocalModel(*selectedModel_));
    return true;
}

// Starts a load and returns at once. The runtime reports phases and an outcome later, and each of
// these callbacks compares its own number with latestActivation_ before touching anything.
void ChatViewModel::activate(const LocalModel& model) {
    if (const auto spec = model.spec(); spec && !isModelCompatible(*spec)) {
        setStatus(incompatibilityMessage(*spec));
        return;
    }
    // The last model that finished loading, kept for the switching state; empty before the first
    // successful load.
    const std::optional<LocalModel> previous = currentReadyModel_;
    // If load 4 is running and the user picks another model, this becomes 5, and what load 4 still
    // reports is dropped because 4 is not 5.
    const std::uint64_t activation = ++latestActivation_;
    // Images wait until the new model says it reads them.
    if (modelReadsImages_) {
        modelReadsImages_ = false;
        emit modelReadsImagesChanged();
    }
    // The last argument says whether the loading stage has begun. With no previous model there is
    // nothing to unload, so it starts as true; otherwise it stays false until the Loading phase
    // arrives.
    setModelLoadState(ModelLoadState::switching(previous, model, !previous.has_value()));
    setStatus(uiTextFormat("Loading %@…", {qtText(model.brandName())}));

    // Phases arrive on the runtime's model lane; each one is applied on this thread, in
    // order and before the load's outcome (both are posted to this thread's queue).
    QPointer<ChatViewModel> self(this);
    auto onPhase = [self, activation, previous, model](const ModelLoadPhase& phase) {
        // Posted to the application object and not to the view model, which may be gone by then.
        // The pointer is tested inside the posted call, on the thread that receives it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, activation, previous, model, phase] {
                if (self) self->applyLoadPhase(activation, phase, previous, model);
            },
            Qt::QueuedConnection);
    };
    await(
        runtime().loadModel(model, std::move(onPhase)),
        [this, activation, model] {
            // A newer activation owns the state now, so this success must not mark its model as
            // ready.
            if (activation != latestActivation_) return;
            currentReadyModel_ = model;
            setModelLoadState(ModelLoadState::ready(model));
            setStatus(qtText(model.brandName()) + QStringLiteral(" ready"));
            // Can be asked only once the model is loaded. If the question fails, images stay
            // switched off and the model remains ready.
            await(
                runtime().modelReadsImages(),
                [this, activation](bool reads) {
                    // Checked again, because another activation may have begun while the answer
                    // was on its way. An unchanged value sends no signal.
                    if (activation != latestActivation_ || reads == modelReadsImages_) return;
                    modelReadsImages_ = reads;
                    emit modelReadsImagesChanged();
                },
                [](const RuntimeFailure&) {});
        },
        [this, activation](const RuntimeFailure& failure) {
            // The failure of a replaced load is not shown, since it would look like the failure of
            // the newer one.
            if (activation != latestActivation_) return;
            setModelLoadState(ModelLoadState::failed(failure.description.toStdString()));
            setStatus(failure.description);
        });
}

// Turns a phase into the matching switching state: unloading gives false for the loading stage,
// loading gives true. Other phases change nothing; ready and failed are set by the outcome of the
// load.
void ChatViewModel::applyLoadPhase(std::uint64_t activation, const ModelLoadPhase& phase,
                                   const std::optional<LocalModel>& from, const LocalModel& to) {
    if (activation != latestActivation_) return;
    if (std::holds_alternative<ModelLoadPhase::Unloading>(phase.value)) {
        setModelLoadState(ModelLoadState::switching(from, to, false));
    } else if (std::holds_alternative<ModelLoadPhase::Loading>(phase.value)) {
        setModelLoadState(ModelLoadState::switching(from, to, true));
    }
}

// ---- Installation

void ChatViewModel::downloadModel(const QString& specId) {
    for (const auto& spec : ZorvyModels::all()) {
        if (qtText(spec.id) == specId) {
            downloadModel(spec);
            return;
        }
    }
}

// Refuses a tier this computer could not run before anything is downloaded.
void ChatViewModel::downloadModel(const ZorvyModelSpec& spec) {
    if (!isModelCompatible(spec)) {
        setModelInstallStatus(incompatibilityMessage(spec));
        return;
    }
    // The operation holds copies of the key and the server settings, so it does not read the view
    // model while it runs. The environment is held by pointer and has to outlive the download. The
    // returned folder is what finishModelInstall receives.
    runModelInstall([key = spec.key, settings = modelServer_, env = &environment()](
                        const ModelInstallWorker::ProgressCallback& progress, const ModelCancellation& cancellation) {
        ModelInstaller installer(key, settings.defaultManifestURL(), settings, *env);
        return installer.download(progress, &cancellation);
    });
}

void ChatViewModel::runModelInstall(std::function<std::filesystem::path(const ModelInstallWorker::ProgressCallback&,
                                                                        const ModelCancellation&)>
                                        operation) {
    // One installation at a time: a second request is ignored and the progress of the first stays
    // visible.
    if (isInstallingModel_) return;
    setIsInstallingModel(true);
    setModelInstallProgress(0);
    setModelInstallStatus(uiText("Preparing model installation…"));
    // Both final callbacks clear the installing flag and release the worker; a path that skipped
    // this would block later downloads.
    installWorker_ = std::make_unique<ModelInstallWorker>(
        this, std::move(operation), [this](const ModelInstallProgress& progress) { applyModelInstallProgress(progress); },
        [this](const std::filesystem::path& folder) { finishModelInstall(folder); },
        [this](const RuntimeFailure& failure) {
            // The installer's own sentences (an unreachable server among them) have rows in
            // the table; any other description is shown as it is.
            setModelInstallStatus(uiText(failure.description.toStdString()));
            setIsInstallingModel(false);
            installWorker_.reset();
        });
}

// Looks the new folder up, refreshes the lists with it as the preferred model, then either
// explains why it cannot be used or selects it, which starts loading. The flag is cleared when the
// installation is over, without waiting for that load.
void ChatViewModel::finishModelInstall(const std::filesystem::path& folder) {
    const auto found = installedModel(folder);
    setModelInstallProgress(1);
    // The default outcome; the two cases below replace it with a more exact sentence.
    setModelInstallStatus(uiText("Model installed."));
    refreshModels(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    if (!found) {
        setModelInstallStatus(uiText("Model installed, but it could not be discovered."));
    } else if (const auto spec = found->spec(); spec && !isModelCompatible(*spec)) {
        // Possible although downloadModel checks first, because the spec is now read from the
        // folder that was found.
        setModelInstallStatus(uiTextFormat("%@ installed, but it requires %@.",
                                           {qtText(found->brandName()),
                                            qtText(shownMemoryRequirement(spec->minMemoryGB, language_))}));
    } else {
        selectModel(*found);
    }
    setIsInstallingModel(false);
    // Last, since it releases the worker; the next download creates a new one.
    installWorker_.reset();
}

void ChatViewModel::applyModelInstallProgress(const ModelInstallProgress& progress) {
    setModelInstallProgress(progress.fraction());
    const QString file = qtText(progress.currentFile);
    // The file name appears in every phase except preparing, which repeats the text set by
    // runModelInstall.
    switch (progress.phase) {
        case ModelInstallPhase::preparing:
            setModelInstallStatus(uiText("Preparing model installation…"));
            break;
        case ModelInstallPhase::downloading:
            setModelInstallStatus(uiTextFormat("Downloading %@…", {file}));
            break;
        case ModelInstallPhase::verifying:
            setModelInstallStatus(uiTextFormat("Verifying %@…", {file}));
            break;
        case ModelInstallPhase::installing:
            setModelInstallStatus(uiTextFormat("Installing %@…", {file}));
            break;
    }
}

}  // namespace zorvy
