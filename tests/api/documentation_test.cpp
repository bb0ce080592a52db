// The documentation's examples hold for the library as built: the hex dump
// of docs/model-file.md is what txSave writes for the network it describes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "api_fixture.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsHexWord(const std::string& token) {
    return token.size() == 8 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The bytes of the first code block after heading: on each line an
// optional "offset:" and then groups of four bytes in hex, up to the first
// other word.
std::string DumpAfter(const std::string& markdown, const std::string& heading) {
    std::istringstream in(markdown.substr(markdown.find(heading)));
    std::string line, bytes;
    while (std::getline(in, line) && line != "```") {}
    while (std::getline(in, line) && line != "```") {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (!word.empty() && word.back() == ':') words >> word;
        for (; IsHexWord(word); word.clear(), words >> word)
            for (std::size_t k = 0; k < 8; k += 2)
                bytes += static_cast<char>(std::stoi(word.substr(k, 2), nullptr, 16));
    }
    return bytes;
}

TEST(Documentation, ModelFileExampleIsWhatSaveWrites) {
    const std::string dump =
        DumpAfter(ReadFile(TRELVOX_DOCS_DIR "/model-file.md"), "## An example");
    ASSERT_EQ(dump.size(), 260u);

    // 1 input, a layer of 2 units, 1 pattern, 1 worker, initRange 0; one
    // iteration at alpha 1 on the input 1 with the targets (1, 0).
    ApiNetwork n(1, {2}, 1, 1, 4096, 0.0);
    const double input[] = {1};
    const double targets[] = {1, 0};
    txSetPatterns(n.network, input, targets);
    txLearn(n.network, 1, 1.0, 0.0, 0.0);
    const TxPathChar path[] = {'d', 'o', 'c', '_', 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0};
    ASSERT_EQ(txSave(n.network, path), 1);
    const std::string saved = ReadFile("doc_example");
    std::remove("doc_example");
    EXPECT_EQ(saved, dump);
}

}  // namespace
