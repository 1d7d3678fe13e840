import QtQuick
import QtQuick.Controls.Basic as Controls
import Zorvy.Controls
import Zorvy.Onboarding

// The gate for a signed-out user: one card to sign in, create an account, confirm the
// e-mailed code or sign in through the browser. Every field is the view model's text and
// every button one of its operations; the view keeps only which form is shown.
Rectangle {
    id: root
    objectName: "loginView"

    required property var viewModel
    // true: the account-creation form; false: the sign-in form.
    property bool creatingAccount: false

    color: Theme.chat

    // The e-mail field has the keyboard when the card is shown.
    Component.onCompleted: emailField.forceActiveFocus()

    // Clears the message, both passwords and the code and ends a pending verification;
    // the name and e-mail stay.
    function resetAuthFields() {
        viewModel.authMessage = ""
        viewModel.authPassword = ""
        viewModel.authPasswordConfirm = ""
        viewModel.authCode = ""
        viewModel.needsVerification = false
    }

    // Return in a password field: on to `next` when it shows (the confirmation while
    // creating an account), else the form's main action.
    function submitFromKeyboard(next) {
        if (next && next.visible) {
            next.forceActiveFocus()
            return
        }
        if (viewModel.isAuthenticating) return
        if (creatingAccount) viewModel.registerAccount()
        else viewModel.login()
    }

    Rectangle {
        id: card
        objectName: "loginCard"
        anchors.centerIn: parent
        width: cardColumn.implicitWidth + 72
        height: cardColumn.implicitHeight + 72
        radius: 18
        color: Theme.elevated
        border.width: 1
        border.color: Theme.border

        Column {
            id: cardColumn
            x: 36
            y: 36
            spacing: 16

            BrandLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56
                height: 56
                style: BrandLogo.Mark
                color: Theme.accent
            }

            // The sign-in or account-creation form.
            Column {
                id: credentialsStep
                objectName: "credentialsStep"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !root.viewModel.needsVerification
                spacing: 16

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.creatingAccount ? qsTr("Create your Zorvy account") : qsTr("Sign in to Zorvy AI")
                    font.pixelSize: 22
                    font.bold: true
                    color: Theme.textPrimary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: OnboardingText.signInSubtitle()
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
                Column {
                    width: 320
                    spacing: 10

                    DarkField {
                        objectName: "nameField"
                        width: parent.width
                        visible: root.creatingAccount
                        placeholder: "Full name"
                        text: root.viewModel.authName
                        onTextEdited: root.viewModel.authName = text
                    }
                    DarkField {
                        id: emailField
                        objectName: "emailField"
                        width: parent.width
                        placeholder: "Email"
                        text: root.viewModel.authEmail
                        onTextEdited: root.viewModel.authEmail = text
                    }
                    DarkField {
                        objectName: "passwordField"
                        width: parent.width
                        secure: true
                        placeholder: root.creatingAccount ? "Create a password" : "Password"
                        text: root.viewModel.authPassword
                        onTextEdited: root.viewModel.authPassword = text
                        // Return signs in (or goes on to the confirmation while creating).
                        onAccepted: root.submitFromKeyboard(confirmationField)
                    }
                    Column {
                        objectName: "confirmationBlock"
                        width: parent.width
                        visible: root.creatingAccount
                        spacing: 4

                        DarkField {
                            id: confirmationField
                            objectName: "confirmationField"
                            width: parent.width
                            secure: true
                            placeholder: "Confirm password"
                            text: root.viewModel.authPasswordConfirm
                            onTextEdited: root.viewModel.authPasswordConfirm = text
                            onAccepted: root.submitFromKeyboard(null)
                        }
                        Text {
                            width: parent.width
                            text: qsTr("Use at least 8 characters.")
                            font.pixelSize: 10
                            color: Theme.textTertiary
                        }
                    }
                    ActionButton {
                        objectName: "mainButton"
                        width: parent.width
                        large: true
                        text: root.creatingAccount ? qsTr("Create account") : qsTr("Sign in")
                        enabled: !root.viewModel.isAuthenticating
                        onClicked: root.creatingAccount ? root.viewModel.registerAccount() : root.viewModel.login()
                    }
                    Row {
                        width: parent.width
                        spacing: 10

                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: (parent.width - orLabel.width - 20) / 2
                            height: 1
                            color: Theme.border
                        }
                        Text {
                            id: orLabel
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("or")
                            font.pixelSize: 10
                            color: Theme.textTertiary
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: (parent.width - orLabel.width - 20) / 2
                            height: 1
                            color: Theme.border
                        }
                    }
                    ActionButton {
                        objectName: "googleButton"
                        width: parent.width
                        kind: ActionButton.Bordered
                        large: true
                        symbol: "globe"
                        text: qsTr("Continue with Google")
                        enabled: !root.viewModel.isAuthenticating
                        onClicked: root.viewModel.loginWithZorvyGoogle()
                    }
                }
                ActionButton {
                    objectName: "modeLink"
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: ActionButton.Plain
                    text: root.creatingAccount ? qsTr("Already have an account? Sign in")
                                               : qsTr("New to Zorvy? Create an account")
                    onClicked: {
                        root.creatingAccount = !root.creatingAccount
                        root.resetAuthFields()
                    }
                }
            }

            // The e-mailed code.
            Column {
                id: verificationStep
                objectName: "verificationStep"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.viewModel.needsVerification
                spacing: 16

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Check your email")
                    font.pixelSize: 22
                    font.bold: true
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "verificationSubtitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, 320)
                    text: OnboardingText.verificationSubtitle(root.viewModel.authEmail)
                    font.pixelSize: 12
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Column {
                    width: 320
                    spacing: 10

                    DarkField {
                        objectName: "codeField"
                        width: parent.width
                        placeholder: "Verification code"
                        text: root.viewModel.authCode
                        onTextEdited: root.viewModel.authCode = text
                        onAccepted: root.viewModel.verifyAccount()
                    }
                    ActionButton {
                        objectName: "verifyButton"
                        width: parent.width
                        large: true
                        text: qsTr("Verify")
                        enabled: !root.viewModel.isAuthenticating && root.viewModel.authCode !== ""
                        onClicked: root.viewModel.verifyAccount()
                    }
                    ActionButton {
                        objectName: "resendButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        kind: ActionButton.Plain
                        text: qsTr("Resend code")
                        enabled: !root.viewModel.isAuthenticating
                        onClicked: root.viewModel.resendVerification()
                    }
                }
                ActionButton {
                    objectName: "differentEmailLink"
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: ActionButton.Plain
                    tint: Theme.textSecondary
                    text: qsTr("Use a different email")
                    onClicked: {
                        root.viewModel.needsVerification = false
                        root.viewModel.authCode = ""
                        root.viewModel.authMessage = ""
                    }
                }
            }

            Controls.BusyIndicator {
                objectName: "spinner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.viewModel.isAuthenticating
                running: visible
                // The dots fill the whole 20 × 20: the style's padding would shrink them to a blot.
                padding: 0
                implicitWidth: 20
                implicitHeight: 20
                palette.dark: Theme.textSecondary
            }

            StatusText {
                objectName: "statusLine"
                width: 320
                text: root.viewModel.authMessage
            }
        }
    }
}
