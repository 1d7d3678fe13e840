// The sign-in view over the real view model: what each form shows, what switching forms
// and leaving the code form clear, and what stays usable while a request runs.
#include "OnboardingScreens.h"

namespace zorvy {

using qttest::OnboardingScreen;
using qttest::shown;

class LoginViewTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        screen_ = std::make_unique<OnboardingScreen>(QStringLiteral("LoginView"), 16 * qttest::GiB);
        QVERIFY(screen_->ready());
    }
    void cleanupTestCase() { screen_.reset(); }
    // Each test starts on the empty sign-in form.
    void init() {
        auto& vm = screen_->viewModel();
        ZORVY_TRY_VERIFY(!vm.isAuthenticating());
        screen_->root()->setProperty("creatingAccount", false);
        for (auto setter : {&ChatViewModel::setAuthName, &ChatViewModel::setAuthEmail, &ChatViewModel::setAuthPassword,
                            &ChatViewModel::setAuthPasswordConfirm, &ChatViewModel::setAuthCode,
                            &ChatViewModel::setAuthMessage})
            (vm.*setter)(QString());
        vm.setNeedsVerification(false);
    }

    // The card, once shown, has the keyboard in its e-mail field: typing fills it.
    void theEmailFieldHasTheKeyboardWhenShown() {
        QQuickItem* email = screen_->item("emailField");
        QVERIFY(email);
        ZORVY_TRY_VERIFY(email->hasActiveFocus());
        screen_->type(QStringLiteral("ann@example.com"));
        QCOMPARE(screen_->viewModel().authEmail(), QStringLiteral("ann@example.com"));
    }

    void switchingFormsKeepsNameAndEmailAndClearsTheRest() {
        auto& vm = screen_->viewModel();
        for (bool creating : {true, false}) {
            vm.setAuthName(QStringLiteral("Ann Lee"));
            vm.setAuthEmail(QStringLiteral("ann@example.com"));
            vm.setAuthPassword(QStringLiteral("secret-1"));
            vm.setAuthPasswordConfirm(QStringLiteral("secret-2"));
            vm.setAuthCode(QStringLiteral("123456"));
            vm.setAuthMessage(QStringLiteral("Passwords do not match."));
            screen_->click(screen_->item("modeLink"));
            QCOMPARE(screen_->root()->property("creatingAccount").toBool(), creating);
            QCOMPARE(vm.authName(), QStringLiteral("Ann Lee"));
            QCOMPARE(vm.authEmail(), QStringLiteral("ann@example.com"));
            QCOMPARE(vm.authPassword(), QString());
            QCOMPARE(vm.authPasswordConfirm(), QString());
            QCOMPARE(vm.authCode(), QString());
            QCOMPARE(vm.authMessage(), QString());
            QVERIFY(!vm.needsVerification());
            QVERIFY(shown(screen_->item("credentialsStep")));
            QVERIFY(!shown(screen_->item("statusLine")));
            QCOMPARE(OnboardingScreen::textOf(screen_->item("emailField")), QStringLiteral("ann@example.com"));
            QCOMPARE(OnboardingScreen::textOf(screen_->item("passwordField")), QString());
        }
    }

    void eachFormShowsItsFieldsInOrder() {
        struct Case {
            bool creating;
            QStringList fields;
            const char* passwordPlaceholder;
            const char* mainButton;
            const char* link;
        };
        const Case cases[] = {
            {false, {"emailField", "passwordField"}, "Password", "Sign in", "New to Zorvy? Create an account"},
            {true, {"nameField", "emailField", "passwordField", "confirmationField"}, "Create a password",
             "Create account", "Already have an account? Sign in"},
        };
        for (const auto& c : cases) {
            screen_->root()->setProperty("creatingAccount", c.creating);
            screen_->settle();
            QStringList shownFields;
            qreal lastY = -1;
            for (const char* name : {"nameField", "emailField", "passwordField", "confirmationField"}) {
                QQuickItem* field = screen_->item(name);
                if (!shown(field)) continue;
                const qreal y = field->mapToScene({0, 0}).y();
                QVERIFY2(y > lastY, name);
                lastY = y;
                shownFields << QString::fromLatin1(name);
            }
            QCOMPARE(shownFields, c.fields);
            QCOMPARE(screen_->item("passwordField")->property("placeholder").toString(),
                     QString::fromUtf8(c.passwordPlaceholder));
            QCOMPARE(OnboardingScreen::textOf(screen_->item("mainButton")), QString::fromUtf8(c.mainButton));
            QCOMPARE(OnboardingScreen::textOf(screen_->item("modeLink")), QString::fromUtf8(c.link));
        }
    }

    void typingWritesTheViewModelsFields() {
        screen_->root()->setProperty("creatingAccount", true);
        auto& vm = screen_->viewModel();
        const std::pair<const char*, const QString& (ChatViewModel::*)() const> fields[] = {
            {"nameField", &ChatViewModel::authName},
            {"emailField", &ChatViewModel::authEmail},
            {"passwordField", &ChatViewModel::authPassword},
            {"confirmationField", &ChatViewModel::authPasswordConfirm},
        };
        for (const auto& field : fields) {
            screen_->item(field.first)->forceActiveFocus();
            screen_->type(QStringLiteral("x@y 1"));
            QCOMPARE((vm.*field.second)(), QStringLiteral("x@y 1"));
        }
        // Secure fields hide what was typed.
        for (const char* secure : {"passwordField", "confirmationField"}) {
            const QString shownText = screen_->item(secure)->property("displayText").toString();
            QCOMPARE(shownText.size(), 5);
            QVERIFY(!shownText.contains(QLatin1Char('x')));
        }
        QCOMPARE(screen_->item("emailField")->property("displayText").toString(), QStringLiteral("x@y 1"));
    }

    // Return in the password field signs in; while creating an account it goes on to the
    // confirmation, where Return creates the account.
    void returnInAPasswordFieldSubmits() {
        auto& vm = screen_->viewModel();
        QSignalSpy busy(&vm, &ChatViewModel::isAuthenticatingChanged);
        vm.setAuthEmail(QStringLiteral("ann@example.com"));
        screen_->item("passwordField")->forceActiveFocus();
        screen_->type(QStringLiteral("secret-1"));
        QTest::keyClick(&screen_->window(), Qt::Key_Return);
        ZORVY_TRY_COMPARE(busy.count(), 2);  // login() ran: a request started and ended

        screen_->root()->setProperty("creatingAccount", true);
        screen_->settle();
        busy.clear();
        vm.setAuthName(QStringLiteral("Ann Lee"));
        vm.setAuthEmail(QStringLiteral("ann@example.com"));
        screen_->item("passwordField")->forceActiveFocus();
        screen_->type(QStringLiteral("secret-1"));
        QTest::keyClick(&screen_->window(), Qt::Key_Return);
        QVERIFY(screen_->item("confirmationField")->hasActiveFocus());
        QCOMPARE(busy.count(), 0);
        screen_->type(QStringLiteral("secret-1"));
        QTest::keyClick(&screen_->window(), Qt::Key_Return);
        ZORVY_TRY_COMPARE(busy.count(), 2);  // registerAccount() ran
    }

    // The button the keyboard reached shows a ring, and Return presses it.
    void theKeyboardsButtonShowsARingAndTakesReturn() {
        auto& vm = screen_->viewModel();
        vm.setAuthEmail(QStringLiteral("ann@example.com"));
        vm.setAuthPassword(QStringLiteral("secret-1"));
        QQuickItem* button = screen_->item("mainButton");
        QQuickItem* ring = qttest::itemBelow(button, "focusRing");
        QVERIFY(ring);
        QVERIFY(!ring->isVisible());
        button->forceActiveFocus(Qt::TabFocusReason);
        ZORVY_TRY_VERIFY(ring->isVisible());
        QSignalSpy busy(&vm, &ChatViewModel::isAuthenticatingChanged);
        QTest::keyClick(&screen_->window(), Qt::Key_Return);
        ZORVY_TRY_COMPARE(busy.count(), 2);
        screen_->item("emailField")->forceActiveFocus(Qt::MouseFocusReason);
        ZORVY_TRY_VERIFY(!ring->isVisible());
    }

    void verifyNeedsACodeButReturnVerifiesAnyway() {
        auto& vm = screen_->viewModel();
        vm.setAuthEmail(QStringLiteral("ann@example.com"));
        vm.setNeedsVerification(true);
        QVERIFY(shown(screen_->item("verificationStep")));
        QVERIFY(!shown(screen_->item("credentialsStep")));
        QQuickItem* verify = screen_->item("verifyButton");
        QVERIFY(!verify->isEnabled());

        QQuickItem* code = screen_->item("codeField");
        code->forceActiveFocus();
        QSignalSpy busy(&vm, &ChatViewModel::isAuthenticatingChanged);
        QTest::keyClick(&screen_->window(), Qt::Key_Return);
        // verifyAccount() ran: an account request started and ended.
        ZORVY_TRY_COMPARE(busy.count(), 2);

        screen_->type(QStringLiteral("123456"));
        QCOMPARE(vm.authCode(), QStringLiteral("123456"));
        QVERIFY(verify->isEnabled());
    }

    void subtitleNamesTheTrimmedEmail() {
        auto& vm = screen_->viewModel();
        vm.setNeedsVerification(true);
        const std::pair<const char*, const char*> cases[] = {
            {" a@b.c ", "Enter the 6-digit code we sent to a@b.c."},
            {"\ta@b.c", "Enter the 6-digit code we sent to a@b.c."},
            {"   ", "Enter the 6-digit code we emailed you."},
            {"", "Enter the 6-digit code we emailed you."},
        };
        for (const auto& [email, subtitle] : cases) {
            vm.setAuthEmail(QString::fromUtf8(email));
            QCOMPARE(OnboardingScreen::textOf(screen_->item("verificationSubtitle")), QString::fromUtf8(subtitle));
        }
    }

    void aDifferentEmailReturnsToTheFormOfTheMode() {
        auto& vm = screen_->viewModel();
        for (bool creating : {false, true}) {
            screen_->root()->setProperty("creatingAccount", creating);
            vm.setAuthEmail(QStringLiteral("ann@example.com"));
            vm.setAuthCode(QStringLiteral("12"));
            vm.setAuthMessage(QStringLiteral("Invalid verification code."));
            vm.setNeedsVerification(true);
            screen_->click(screen_->item("differentEmailLink"));
            QVERIFY(!vm.needsVerification());
            QCOMPARE(vm.authCode(), QString());
            QCOMPARE(vm.authMessage(), QString());
            QCOMPARE(vm.authEmail(), QStringLiteral("ann@example.com"));
            QCOMPARE(screen_->root()->property("creatingAccount").toBool(), creating);
            QVERIFY(shown(screen_->item("credentialsStep")));
            QCOMPARE(OnboardingScreen::textOf(screen_->item("emailField")), QStringLiteral("ann@example.com"));
        }
    }

    void aRunningRequestDisablesTheButtonsOnly() {
        auto& vm = screen_->viewModel();
        vm.setAuthMessage(QStringLiteral("Connecting…"));
        for (bool verifying : {false, true}) {
            vm.setNeedsVerification(verifying);
            vm.setAuthCode(QStringLiteral("123456"));
            vm.setIsAuthenticating(true);
            QVERIFY(shown(screen_->item("spinner")));
            QVERIFY(shown(screen_->item("statusLine")));
            const char* disabled[] = {"mainButton", "googleButton", "verifyButton", "resendButton"};
            for (const char* name : disabled) QVERIFY2(!screen_->item(name)->isEnabled(), name);
            const char* usable[] = {"emailField", "passwordField", "nameField", "codeField", "modeLink",
                                    "differentEmailLink"};
            for (const char* name : usable) QVERIFY2(screen_->item(name)->isEnabled(), name);
            // The spinner sits between the form and the status line.
            screen_->settle();
            QQuickItem* step = screen_->item(verifying ? "verificationStep" : "credentialsStep");
            const qreal spinnerY = screen_->item("spinner")->mapToScene({0, 0}).y();
            QVERIFY(spinnerY > step->mapToScene({0, step->height()}).y() - 1);
            QVERIFY(spinnerY < screen_->item("statusLine")->mapToScene({0, 0}).y());

            vm.setIsAuthenticating(false);
            QVERIFY(!shown(screen_->item("spinner")));
            for (const char* name : disabled) QVERIFY2(screen_->item(name)->isEnabled(), name);
        }
    }

private:
    std::unique_ptr<OnboardingScreen> screen_;
};

}  // namespace zorvy

QTEST_MAIN(zorvy::LoginViewTests)
#include "LoginViewTests.moc"
