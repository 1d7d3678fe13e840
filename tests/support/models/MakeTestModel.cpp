// Writes a small GGUF language model (llama architecture) for tests and benchmarks, with the
// vocabulary of a vocabulary-only GGUF file, four added chat tokens (<|im_start|>,
// <|im_end|>, <think>, </think>) and a ChatML chat template whose thinking switch is
// `enable_thinking`. Next to it goes a config.json, so the folder is a model folder.
//
//   make_test_model <vocab.gguf> <out-folder> chain|loop|random [embd layers ff heads]
//
// chain:  attention and feed-forward weights are zero, so the next token depends only on the
//         current one; greedy decoding then always says " Hmm</think> Hello café" and stops.
// loop:   the same construction saying " la" forever.
// random: random weights of the given size (the end token is never the most likely).
#include <ggml.h>
#include <gguf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// When enable_thinking is defined and false, an empty think block is placed after the assistant
// header, so the answer begins past it; when it is true or undefined, nothing is added. A user
// message "hi" gives "<|im_start|>user\nhi<|im_end|>\n" and then the assistant header.
const char* const kChatTemplate =
    "{% for message in messages %}<|im_start|>{{ message.role }}\n{{ message.content }}<|im_end|>\n{% endfor %}"
    "{% if add_generation_prompt %}<|im_start|>assistant\n"
    "{% if enable_thinking is defined and not enable_thinking %}<think>\n\n</think>\n\n{% endif %}"
    "{% endif %}";

// The size used when the four optional numbers are left out. The chain needs an embedding of at
// least 7, so 8 is enough. The rope dimension is embd / heads, so heads should divide embd.
struct Shape {
    int embd = 8;
    int layers = 1;
    int ff = 16;
    int heads = 1;
};

// Ends the process with status 1. Being noreturn, it lets findToken close without a return value
// and lets callers go on without checking again.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "make_test_model: %s\n", message.c_str());
    std::exit(1);
}

// Returns the first index holding exactly this piece; a missing piece ends the program, so callers
// can use the result as a valid id.
int findToken(const std::vector<std::string>& tokens, const std::string& piece) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == piece) return static_cast<int>(i);
    }
    fail("the vocabulary has no token " + piece);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 8) fail("usage: make_test_model <vocab.gguf> <out-folder> chain|loop|random [embd layers ff heads]");
    const std::string vocabPath = argv[1];
    const std::filesystem::path outDir = argv[2];
    const std::string kind = argv[3];
    Shape shape;
    if (argc == 8) shape = {std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])};
    if (kind != "chain" && kind != "loop" && kind != "random") fail("unknown kind " + kind);

    // The first value, no_alloc, together with the null context means that just the metadata is
    // read and no tensor data is loaded.
    gguf_init_params readParams{true, nullptr};
    gguf_context* vocab = gguf_init_from_file(vocabPath.c_str(), readParams);
    if (!vocab) fail("cannot read " + vocabPath);

    const int64_t tokensKey = gguf_find_key(vocab, "tokenizer.ggml.tokens");
    const int64_t scoresKey = gguf_find_key(vocab, "tokenizer.ggml.scores");
    const int64_t typesKey = gguf_find_key(vocab, "tokenizer.ggml.token_type");
    // A missing key gives a negative index. The scores and types are needed below because they are
    // extended along with the tokens.
    if (tokensKey < 0 || scoresKey < 0 || typesKey < 0) fail("not a sentencepiece vocabulary: " + vocabPath);
    std::vector<std::string> tokens;
    for (size_t i = 0; i < gguf_get_arr_n(vocab, tokensKey); ++i) tokens.emplace_back(gguf_get_arr_str(vocab, tokensKey, i));
    const auto* scoreData = static_cast<const float*>(gguf_get_arr_data(vocab, scoresKey));
    const auto* typeData = static_cast<const int32_t*>(gguf_get_arr_data(vocab, typesKey));
    // Copied out because the arrays belong to the vocabulary's context, while entries are appended
    // here. Both are read with the token count as their length.
    std::vector<float> scores(scoreData, scoreData + tokens.size());
    std::vector<int32_t> types(typeData, typeData + tokens.size());

    // The added tokens take the ids right after the existing ones. With 32000 tokens, <|im_start|>
    // is 32000, <|im_end|> 32001, <think> 32002 and </think> 32003, and vocabSize becomes 32004.
    const int imStart = static_cast<int>(tokens.size());
    const struct { const char* text; int32_t type; } added[] = {
        {"<|im_start|>", 3}, {"<|im_end|>", 3}, {"<think>", 4}, {"</think>", 4}};
    for (const auto& token : added) {
        tokens.emplace_back(token.text);
        scores.push_back(0.0f);
        types.push_back(token.type);
    }
    // These offsets follow the order of the table above, so a reordering there has to be matched
    // here.
    const int imEnd = imStart + 1;
    const int thinkClose = imStart + 3;
    const int vocabSize = static_cast<int>(tokens.size());

    gguf_context* out = gguf_init_empty();
    // Copies the vocabulary's keys first; the settings below then replace or add to them. In the
    // other order the copy would overwrite the new values.
    gguf_set_kv(out, vocab);
    // Points into the strings of tokens, which must not change until the array has been handed
    // over.
    std::vector<const char*> tokenPointers;
    for (const auto& t : tokens) tokenPointers.push_back(t.c_str());
    gguf_set_arr_str(out, "tokenizer.ggml.tokens", tokenPointers.data(), tokenPointers.size());
    gguf_set_arr_data(out, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
    gguf_set_arr_data(out, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
    // Both end markers are <|im_end|>, the token that the chain script leads to, so generation
    // stops there.
    gguf_set_val_u32(out, "tokenizer.ggml.eos_token_id", static_cast<uint32_t>(imEnd));
    gguf_set_val_u32(out, "tokenizer.ggml.eot_token_id", static_cast<uint32_t>(imEnd));
    gguf_set_val_str(out, "tokenizer.chat_template", kChatTemplate);
    gguf_set_val_str(out, "general.architecture", "llama");
    gguf_set_val_str(out, "general.name", ("zorvy-test-" + kind).c_str());
    gguf_set_val_u32(out, "general.file_type", 1);
    gguf_set_val_u32(out, "llama.context_length", 32768);
    gguf_set_val_u32(out, "llama.embedding_length", shape.embd);
    gguf_set_val_u32(out, "llama.block_count", shape.layers);
    gguf_set_val_u32(out, "llama.feed_forward_length", shape.ff);
    gguf_set_val_u32(out, "llama.attention.head_count", shape.heads);
    gguf_set_val_u32(out, "llama.attention.head_count_kv", shape.heads);
    gguf_set_val_u32(out, "llama.rope.dimension_count", shape.embd / shape.heads);
    gguf_set_val_f32(out, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    gguf_set_val_u32(out, "llama.vocab_size", vocabSize);

    // Tensor storage.
    const std::size_t E = shape.embd, V = vocabSize, F = shape.ff;
    // Embedding and output take E·V each, the final norm E, and a layer has four E·E matrices,
    // three of E·F and two norms of E. With the default shape one layer has 256 + 384 + 16 = 656
    // elements.
    const std::size_t elements = 2 * E * V + E + shape.layers * (4 * E * E + 3 * E * F + 2 * E);
    // Counts each element as a 2-byte half float, although the norm vectors use 4 bytes; the spare
    // 1 MiB takes up that difference and the alignment. For the default shape the difference is 2
    // · 24 = 48 bytes.
    ggml_init_params memory{elements * sizeof(ggml_fp16_t) + (8 + 9 * shape.layers) * ggml_tensor_overhead() + (1 << 20),
                            nullptr, false};
    ggml_context* tensors = ggml_init(memory);
    // The fixed seed makes repeated runs with the same standard library give the same weights.
    std::mt19937 random(1234);
    std::normal_distribution<float> normal(0.0f, 0.02f);

    // Creates a tensor, one-dimensional when ne1 is 0, and registers it for the output file. It
    // starts at zero because ggml does not clear the memory; in chain and loop models the
    // attention and feed-forward matrices stay that way. The output refers to the tensor's data,
    // so the tensor context must live until the file is written.
    auto make = [&](const std::string& name, int64_t ne0, int64_t ne1, ggml_type type) {
        ggml_tensor* t = ne1 > 0 ? ggml_new_tensor_2d(tensors, type, ne0, ne1) : ggml_new_tensor_1d(tensors, type, ne0);
        ggml_set_name(t, name.c_str());
        std::memset(t->data, 0, ggml_nbytes(t));
        gguf_add_tensor(out, t);
        return t;
    };
    // For F16 tensors, with a flat index: row times the first dimension plus column. fillOnes is
    // its counterpart for the F32 norm vectors. The values 1 and 10 used below are exact in half
    // precision.
    auto setF16 = [](ggml_tensor* t, int64_t i, float v) { static_cast<ggml_fp16_t*>(t->data)[i] = ggml_fp32_to_fp16(v); };
    auto fillRandom = [&](ggml_tensor* t) {
        for (int64_t i = 0; i < ggml_nelements(t); ++i) setF16(t, i, normal(random));
    };
    auto fillOnes = [](ggml_tensor* t) {
        for (int64_t i = 0; i < ggml_nelements(t); ++i) static_cast<float*>(t->data)[i] = 1.0f;
    };

    ggml_tensor* embedding = make("token_embd.weight", E, V, GGML_TYPE_F16);
    ggml_tensor* outputNorm = make("output_norm.weight", E, 0, GGML_TYPE_F32);
    ggml_tensor* output = make("output.weight", E, V, GGML_TYPE_F16);
    // A norm weight scales the normalized vector, so zeros would wipe out the signal, while ones
    // leave it unchanged.
    fillOnes(outputNorm);
    for (int l = 0; l < shape.layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        fillOnes(make(p + "attn_norm.weight", E, 0, GGML_TYPE_F32));
        fillOnes(make(p + "ffn_norm.weight", E, 0, GGML_TYPE_F32));
        ggml_tensor* mats[] = {make(p + "attn_q.weight", E, E, GGML_TYPE_F16), make(p + "attn_k.weight", E, E, GGML_TYPE_F16),
                               make(p + "attn_v.weight", E, E, GGML_TYPE_F16),
                               make(p + "attn_output.weight", E, E, GGML_TYPE_F16),
                               make(p + "ffn_gate.weight", E, F, GGML_TYPE_F16), make(p + "ffn_up.weight", E, F, GGML_TYPE_F16),
                               make(p + "ffn_down.weight", F, E, GGML_TYPE_F16)};
        if (kind == "random") {
            for (ggml_tensor* m : mats) fillRandom(m);
        }
    }

    if (kind == "random") {
        fillRandom(embedding);
        fillRandom(output);
        // A zero row gives the end token a score of exactly 0, so it loses as soon as one other
        // token scores above that.
        for (int64_t j = 0; j < static_cast<int64_t>(E); ++j) setF16(output, imEnd * E + j, 0.0f);
    } else {
        // Class k of a token is the unit vector e_k of its embedding; every token outside the
        // script is class 0. The output row of token j is 10·e_k when j follows class k.
        std::vector<int> script;
        if (kind == "chain") {
            // The bytes E2 96 81 are the mark that sentencepiece uses for a leading space. The
            // script spells " Hmm</think> Hello worldé"; the last letter is made of the two byte
            // tokens C3 and A9, so it is complete only after the second.
            script = {findToken(tokens, "\xE2\x96\x81" "Hmm"), thinkClose, findToken(tokens, "\xE2\x96\x81" "Hello"),
                      findToken(tokens, "\xE2\x96\x81" "world"), findToken(tokens, "<0xC3>"), findToken(tokens, "<0xA9>")};
        } else {
            script = {findToken(tokens, "\xE2\x96\x81" "la")};
        }
        // Class 0 and each scripted token need a dimension of their own: 6 + 1 = 7 for the chain
        // and 2 for the loop.
        if (script.size() + 1 > E) fail("the embedding is too small for the script");
        for (std::size_t v = 0; v < V; ++v) setF16(embedding, v * E + 0, 1.0f);
        for (std::size_t k = 0; k < script.size(); ++k) {
            const std::size_t token = script[k];
            // Clears the class 0 entry set for all tokens just above, so that the scripted token
            // has a single 1, in column k + 1.
            setF16(embedding, token * E + 0, 0.0f);
            setF16(embedding, token * E + (k + 1), 1.0f);
        }
        // class 0 → first scripted token; class k → token k+1; the last → end (chain) or itself (loop).
        setF16(output, static_cast<std::size_t>(script[0]) * E + 0, 10.0f);
        // For k = 0 the row of </think> gets 10 in column 1, the column that " Hmm" sets, so the
        // one follows the other. The zero matrices add nothing on the way, and the final norm
        // scales a unit vector of length 8 by about 2.83. The wanted token thus scores about 28.3
        // and the others 0.
        for (std::size_t k = 0; k + 1 < script.size(); ++k) {
            setF16(output, static_cast<std::size_t>(script[k + 1]) * E + (k + 1), 10.0f);
        }
        // The last class number equals the script's length. In the chain, column 6 leads from A9
        // to the end token; in the loop, " la" has 10 in column 0 and in column 1, so it follows
        // other tokens and itself.
        const std::size_t last = script.size();
        const int after = kind == "chain" ? imEnd : script.back();
        setF16(output, static_cast<std::size_t>(after) * E + last, 10.0f);
    }

    std::filesystem::create_directories(outDir);
    const std::filesystem::path modelFile = outDir / "model.gguf";
    // The data goes to a temporary name in the same folder and is renamed once complete, so
    // model.gguf does not appear half written.
    const std::filesystem::path temporary = outDir / "model.gguf.partial";
    // The false asks for the tensor data as well as the metadata.
    if (!gguf_write_to_file(out, temporary.c_str(), false)) fail("cannot write " + temporary.string());
    std::filesystem::rename(temporary, modelFile);
    std::ofstream config(outDir / "config.json");
    config << "{\"architectures\": [\"LlamaForCausalLM\"], \"model_type\": \"llama\", \"hidden_size\": " << shape.embd
           << ", \"num_hidden_layers\": " << shape.layers << ", \"vocab_size\": " << vocabSize << "}\n";
    // Freed after the write, which still reads the tensor data held in this context.
    ggml_free(tensors);
    gguf_free(out);
    gguf_free(vocab);
    return 0;
}
