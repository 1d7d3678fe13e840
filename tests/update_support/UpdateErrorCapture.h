#pragma once
// The UpdateSupportError a piece of test code throws, checked for its kind.
#include "update_support/UpdateSupportError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorvy::update::testing {

// The error `body` throws, after a non-fatal check that it is of `kind`; nothing when `body`
// returns. Other exceptions pass through.
template <typename Body>
std::optional<UpdateSupportError> thrownUpdateError(UpdateSupportError::Kind kind, Body&& body) {
    try {
        body();
    } catch (const UpdateSupportError& e) {
        EXPECT_EQ(e.kind(), kind);
        return e;
    }
    return std::nullopt;
}

// The errorDescription() of that error; "" when `body` returns.
template <typename Body>
std::string updateErrorDescription(UpdateSupportError::Kind kind, Body&& body) {
    const auto error = thrownUpdateError(kind, body);
    return error ? error->errorDescription() : std::string();
}

}  // namespace zorvy::update::testing
