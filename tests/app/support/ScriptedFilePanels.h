#pragma once
// File panels for tests: each request is recorded and answered, a moment later on the
// interface thread, with the next scripted answer (none left: cancelled).
#include "app/viewmodel/FilePanels.h"

#include <QTimer>

#include <deque>
#include <vector>

namespace zorvy::qttest {

class ScriptedFilePanels final : public FilePanels {
public:
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<QStringList> imageAnswers;
    std::deque<std::optional<QString>> saveAnswers;

    int folderRequests = 0;
    int imageRequests = 0;
    std::vector<SavePanelRequest> saveRequests;

    void chooseFolder(std::function<void(std::optional<QString>)> done) override {
        ++folderRequests;
        answerLater(std::move(done), next(folderAnswers, std::optional<QString>()));
    }
    void chooseImages(std::function<void(QStringList)> done) override {
        ++imageRequests;
        answerLater(std::move(done), next(imageAnswers, QStringList()));
    }
    void chooseSaveLocation(const SavePanelRequest& request, std::function<void(std::optional<QString>)> done) override {
        saveRequests.push_back(request);
        answerLater(std::move(done), next(saveAnswers, std::optional<QString>()));
    }

private:
    template <class T>
    static T next(std::deque<T>& answers, T none) {
        if (answers.empty()) return none;
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    template <class Done, class T>
    static void answerLater(Done done, T answer) {
        QTimer::singleShot(0, [done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
    }
};

}  // namespace zorvy::qttest
