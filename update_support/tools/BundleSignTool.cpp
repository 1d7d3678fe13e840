// zorvy-bundle-sign: makes signing keys and signs application bundles.
//   zorvy-bundle-sign keygen PRIVATE_KEY_PEM PUBLIC_KEY_HEX_FILE
//   zorvy-bundle-sign public-key PRIVATE_KEY_PEM
//   zorvy-bundle-sign sign --key PRIVATE_KEY_PEM [--identifier ID] [--version V] [--build B] BUNDLE
#include "BundleSigner.h"

#include "common/Sha256.h"
#include "update_support/UpdatePaths.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zorvy::update;

// Returns 2, so a calling script can tell a wrong command line from work that failed, for which
// main returns 1.
int usage() {
    std::cerr << "usage: zorvy-bundle-sign keygen PRIVATE_KEY_PEM PUBLIC_KEY_HEX_FILE\n"
                 "       zorvy-bundle-sign public-key PRIVATE_KEY_PEM\n"
                 "       zorvy-bundle-sign sign --key PRIVATE_KEY_PEM [--identifier ID] [--version V] [--build B] BUNDLE\n";
    return 2;
}

// Reads in binary so the bytes arrive unchanged. An empty file gives an empty string, which the
// signer then refuses as a key.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hexOf(const BundleSeal::PublicKey& key) { return zorvy::hexLower(key.data(), key.size()); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    try {
        // The argument count is part of each match: keygen with one file name fits no command and
        // ends at the usage text below.
        if (args[0] == "keygen" && args.size() == 3) {
            auto pair = BundleSigner::generateKey();
            // Owner-only from the moment the file exists.
            UpdatePaths::writeFileAtomically(std::filesystem::absolute(args[1]), pair.privateKeyPem);
            // The private key is already stored at this point, so if this file cannot be written
            // the public half can still be obtained with the public-key command. The hex is
            // written without a line end, unlike that command's output.
            std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
            out << hexOf(pair.publicKey);
            if (!out) throw std::runtime_error("cannot write " + args[2]);
            return 0;
        }
        if (args[0] == "public-key" && args.size() == 2) {
            std::cout << hexOf(BundleSigner::publicKeyOf(readFile(args[1]))) << "\n";
            return 0;
        }
        if (args[0] == "sign") {
            std::optional<std::string> key, identifier, version, build, bundle;
            for (std::size_t i = 1; i < args.size(); ++i) {
                // Takes the argument after the option and moves i onto it, so the loop's own step
                // then passes both. The value is taken as it stands, even when it begins with
                // "--".
                auto value = [&]() -> std::optional<std::string> {
                    if (i + 1 >= args.size()) return std::nullopt;
                    return args[++i];
                };
                if (args[i] == "--key") key = value();
                else if (args[i] == "--identifier") identifier = value();
                else if (args[i] == "--version") version = value();
                else if (args[i] == "--build") build = value();
                else if (!bundle && args[i].rfind("--", 0) != 0) bundle = args[i];
                else return usage();
            }
            // The bundle may stand before, between or after the options, so its presence can be
            // judged only after the loop. A second bundle path or an unknown option has already
            // ended in the usage text.
            if (!key || !bundle) return usage();
            BundleSigner::sign(*bundle, readFile(*key), identifier, version, build);
            return 0;
        }
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "zorvy-bundle-sign: " << e.what() << "\n";
        return 1;
    }
}
