#pragma once
// The bearer-token check of the HTTP endpoint. Only a digest of the expected
// Authorization value is kept, and a presented value is compared by its
// digest over all 32 bytes, so neither the time taken nor anything kept in
// memory tells the token's length or where a guess goes wrong.

#include <string_view>

#include "server/Sha256.h"

namespace qserver {

class BearerCheck {
  public:
    BearerCheck() = default;
    // Expects the Authorization value "Bearer " + token.
    explicit BearerCheck(std::string_view token);

    // Whether `authorization` is "Bearer " + token, the scheme in any case
    // ("bearer", "BEARER") and the token exact. Always false for a check
    // made without a token.
    bool matches(std::string_view authorization) const;

  private:
    Sha256Digest expected_{};
    bool armed_ = false;
};

}  // namespace qserver
