#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own, and on the repository itself.

Each case writes a layer table of two logic libraries and an application of desktop services,
shared controls, a view model, two screen families and a shell, adds one file, and expects
the check's exit code and, on a failure, the offending file in its report.
Usage: tests/scripts/check_layers_test.py [repository root]
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check-layers")

TABLE = """\
zorvy_common        logic/common       -
zorvy_interface     logic/interface    zorvy_common
zorvy_ui_desktop    app/desktop        zorvy_common
zorvy_ui_controls   app/controls       zorvy_common zorvy_ui_desktop
zorvy_ui_viewmodel  app/viewmodel      zorvy_common zorvy_ui_desktop
zorvy_ui_chat       app/chat           zorvy_ui_controls zorvy_ui_viewmodel
zorvy_ui_settings   app/settings       zorvy_interface zorvy_ui_controls zorvy_ui_viewmodel
zorvy_app           app/shell          zorvy_ui_controls zorvy_ui_viewmodel zorvy_ui_chat zorvy_ui_settings
"""
URIS = {"controls": "Zorvy.Controls", "viewmodel": "Zorvy.ViewModel", "chat": "Zorvy.Chat",
        "settings": "Zorvy.Settings", "shell": "Zorvy.Ui"}
# The clean tree: each folder's file uses only what its row allows.
CLEAN = {
    "logic/common/Text.h": "#pragma once\n#include <string>\n",
    "logic/interface/Words.h": '#pragma once\n#include "common/Text.h"\n',
    "app/desktop/Desktop.h": '#pragma once\n#include <QObject>\n#include "common/Text.h"\n',
    "app/controls/Theme.h": '#pragma once\n#include "app/desktop/Desktop.h"\n',
    "app/controls/IconButton.qml": "import QtQuick\nimport Zorvy.Controls\nItem {}\n",
    "app/viewmodel/ViewModel.h": '#pragma once\n#include "app/desktop/Desktop.h"\n',
    "app/chat/Transcript.cpp": '#include "app/controls/Theme.h"\n#include "app/viewmodel/ViewModel.h"\n',
    "app/chat/Transcript.qml": "import QtQuick\nimport Zorvy.Controls\nimport Zorvy.ViewModel\nimport Zorvy.Chat\nItem {}\n",
    "app/settings/Pages.cpp": '#include "interface/Words.h"\n#include "app/viewmodel/ViewModel.h"\n',
    "app/settings/GeneralPage.qml": "import QtQuick\nimport Zorvy.Controls\nimport Zorvy.Settings\nItem {}\n",
    "app/shell/main.cpp": '#include "app/chat/Transcript.cpp"\n#include "app/settings/Pages.cpp"\n',
    "app/shell/Main.qml": "import QtQuick\nimport Zorvy.Chat\nimport Zorvy.Settings\nimport Zorvy.Ui\nItem {}\n",
}


def run_check(extra):
    with tempfile.TemporaryDirectory() as tree:
        files = dict(CLEAN)
        files.update(extra)
        files["cmake/layers.txt"] = TABLE
        for folder, uri in URIS.items():
            files[f"app/{folder}/CMakeLists.txt"] = f"qt_add_qml_module(x\n  URI {uri}\n  VERSION 1.0)\n"
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, tree], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class CheckLayersTest(unittest.TestCase):
    def test_the_clean_tree_passes(self):
        code, report = run_check({})
        self.assertEqual(code, 0, report)

    def test_each_break_of_the_table_fails_naming_its_file(self):
        cases = [
            # (what, file added or replaced, its text)
            ("a family includes another family's header", "app/settings/Reach.cpp", '#include "app/chat/Transcript.cpp"\n'),
            ("a family imports another family's module", "app/chat/Peek.qml", "import QtQuick\nimport Zorvy.Settings\nItem {}\n"),
            ("the controls include the view model", "app/controls/Up.h", '#include "app/viewmodel/ViewModel.h"\n'),
            ("the controls import the shell's module", "app/controls/Up.qml", "import Zorvy.Ui\nItem {}\n"),
            ("a family includes the shell", "app/chat/Shell.cpp", '#include "app/shell/main.cpp"\n'),
            ("a family uses a logic library its row lacks", "app/chat/Words.cpp", '#include "interface/Words.h"\n'),
            ("an import of a module no folder defines", "app/chat/Lost.qml", "import Zorvy.Nowhere\nItem {}\n"),
            ("a source in a folder of app/ with no row", "app/loose/Loose.cpp", "int loose;\n"),
            ("a QML file in a folder of app/ with no row", "app/loose/Loose.qml", "import QtQuick\nItem {}\n"),
            ("Qt below app/", "logic/common/Gui.h", "#include <QString>\n"),
        ]
        for what, path, text in cases:
            with self.subTest(what):
                code, report = run_check({path: text})
                self.assertEqual(code, 1, report)
                self.assertIn(path, report)

    def test_the_repository_passes(self):
        done = subprocess.run([sys.executable, CHECK, ROOT], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
