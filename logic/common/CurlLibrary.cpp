/*
 * Fills a table of libcurl functions on first use and puts typed calls in front of the variadic
 * ones. The public setters and getters pass through the private set and get, which check handle
 * and value type before they touch the table.
 */
#include "common/CurlLibrary.h"

namespace zorvy {

namespace CurlLibrary {

CurlFunctions load(const std::string& soname) {
    void* handle = RuntimeLibrary::open(soname);
    CurlFunctions f;
// Each listed name becomes one bind call: its text is the symbol looked up, its slot in f the
// target.
#define ZORVY_CURL_BIND(name) RuntimeLibrary::bind(handle, soname, #name, f.name);
    ZORVY_CURL_FUNCTIONS(ZORVY_CURL_BIND)
#undef ZORVY_CURL_BIND
    RuntimeLibrary::bind(handle, soname, "curl_easy_setopt", f.easySetopt);
    RuntimeLibrary::bind(handle, soname, "curl_easy_getinfo", f.easyGetinfo);
    return f;
}

const CurlFunctions& get() {
    // A static local is initialised once even under concurrent calls, so curl_global_init has run
    // before get() hands out the table.
    static const LoadedOnce<CurlFunctions> loaded([] {
        CurlFunctions f = load(soname);
        f.curl_global_init(CURL_GLOBAL_DEFAULT);
        return f;
    });
    return loaded.get();
}

}  // namespace CurlLibrary

namespace curl {

namespace {

// libcurl numbers its options by the type of their value: longs from 0, pointers (objects,
// strings, lists) from 10000, functions from 20000, curl_off_t from 30000, blobs from 40000.
enum class OptionType { Long = 0, Pointer = 1, Function = 2, Offset = 3 };

// CURLOPT_URL is 10002, and 10002 / 10000 = 1, Pointer; CURLOPT_WRITEFUNCTION, 20011, gives 2,
// Function.
bool takes(CURLoption option, OptionType type) {
    return static_cast<int>(option) / 10000 == static_cast<int>(type);
}

// A variadic call does not convert Value to the type libcurl reads, so each wrapper fixes it
// exactly.
template <typename Value>
CURLcode set(CURL* handle, CURLoption option, OptionType type, Value value) {
    if (!handle || !takes(option, type)) return CURLE_BAD_FUNCTION_ARGUMENT;
    return CurlLibrary::get().easySetopt(handle, option, value);
}

template <typename Answer>
CURLcode get(CURL* handle, CURLINFO item, int type, Answer* value) {
    // The type sits in the masked bits: CURLINFO_RESPONSE_CODE is 0x200002, which masks to
    // 0x200000, CURLINFO_LONG.
    if (!handle || !value || (static_cast<int>(item) & CURLINFO_TYPEMASK) != type) return CURLE_BAD_FUNCTION_ARGUMENT;
    return CurlLibrary::get().easyGetinfo(handle, item, value);
}

}  // namespace

CURLcode setLong(CURL* handle, CURLoption option, long value) { return set(handle, option, OptionType::Long, value); }
CURLcode setOffset(CURL* handle, CURLoption option, curl_off_t value) {
    return set(handle, option, OptionType::Offset, value);
}
CURLcode setText(CURL* handle, CURLoption option, const char* value) {
    return set(handle, option, OptionType::Pointer, value);
}
CURLcode setPointer(CURL* handle, CURLoption option, void* value) {
    return set(handle, option, OptionType::Pointer, value);
}
CURLcode setList(CURL* handle, CURLoption option, curl_slist* value) {
    return set(handle, option, OptionType::Pointer, value);
}
CURLcode setWriteFunction(CURL* handle, CURLoption option, curl_write_callback function) {
    // Other function options take callbacks of different signatures, which the range check alone
    // would let through.
    if (option != CURLOPT_WRITEFUNCTION && option != CURLOPT_HEADERFUNCTION) return CURLE_BAD_FUNCTION_ARGUMENT;
    return set(handle, option, OptionType::Function, function);
}
CURLcode setTransferInfoFunction(CURL* handle, curl_xferinfo_callback function) {
    return set(handle, CURLOPT_XFERINFOFUNCTION, OptionType::Function, function);
}

CURLcode getLong(CURL* handle, CURLINFO item, long* value) { return get(handle, item, CURLINFO_LONG, value); }
CURLcode getOffset(CURL* handle, CURLINFO item, curl_off_t* value) { return get(handle, item, CURLINFO_OFF_T, value); }
CURLcode getText(CURL* handle, CURLINFO item, char** value) { return get(handle, item, CURLINFO_STRING, value); }

}  // namespace curl
}  // namespace zorvy
