#pragma once
// Opens packages in headless LibreOffice: converts them to PDF in one run and reports which
// produced no PDF (soffice exits 0 even when a conversion fails).
#include "logic/office/PythonTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zorvy::testing {

inline bool haveSoffice() { return std::filesystem::exists("/usr/bin/soffice"); }

// The files of `paths` that LibreOffice could not turn into a non-empty PDF.
inline std::vector<std::string> filesLibreOfficeCannotOpen(const std::filesystem::path& workDir,
                                                           const std::vector<std::filesystem::path>& paths) {
    const std::filesystem::path out = workDir / "pdf";
    std::string script =
        "import subprocess, sys\n"
        "subprocess.run(['/usr/bin/soffice', '--headless', '-env:UserInstallation=file://' + sys.argv[1] + '/lo-profile',"
        " '--convert-to', 'pdf', '--outdir', sys.argv[2]] + sys.argv[3:], stdout=subprocess.DEVNULL,"
        " stderr=subprocess.DEVNULL, timeout=120)\n";
    std::vector<std::string> args = {workDir.string(), out.string()};
    for (const auto& p : paths) args.push_back(p.string());
    runPython(script, args);
    std::vector<std::string> failed;
    for (const auto& p : paths) {
        const auto pdf = out / (p.stem().string() + ".pdf");
        std::error_code ec;
        if (!std::filesystem::exists(pdf) || std::filesystem::file_size(pdf, ec) == 0) failed.push_back(p.filename().string());
    }
    return failed;
}

}  // namespace zorvy::testing
