#include "migrations/shared/permission_seeds.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace ferrovane::migrations::shared {

namespace {

// RFC 4122 name space ID for ISO OIDs, 6ba7b812-9dad-11d1-80b4-00c04fd430c8.
constexpr std::array<unsigned char, 16> kOidNamespace{0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1,
                                                      0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

}  // namespace

std::string permission_id_for_code(std::string_view code) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_len = 0;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  const bool ok = md != nullptr && EVP_DigestInit_ex(md, EVP_sha1(), nullptr) == 1 &&
                  EVP_DigestUpdate(md, kOidNamespace.data(), kOidNamespace.size()) == 1 &&
                  EVP_DigestUpdate(md, code.data(), code.size()) == 1 &&
                  EVP_DigestFinal_ex(md, digest.data(), &digest_len) == 1;
  EVP_MD_CTX_free(md);
  if (!ok || digest_len < 16) throw std::runtime_error("SHA-1 digest unavailable");

  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::vector<PermissionSeed> full_permission_catalogue() {
  std::vector<PermissionSeed> all(kSeedPermissions.begin(), kSeedPermissions.end());
  all.insert(all.end(), kDisplayPermissions.begin(), kDisplayPermissions.end());
  all.push_back(kPoAdjustPricePermission);
  all.push_back(kProductCostPermission);
  all.insert(all.end(), kEvaluationPermissions.begin(), kEvaluationPermissions.end());
  all.push_back(kSalesOrderCorrectPermission);
  all.push_back(kSalesReturnRefundPermission);
  all.push_back(kWriteOffBadDebtPermission);
  all.push_back(kWhatsappLinkPermission);
  all.insert(all.end(), kProductionPermissions.begin(), kProductionPermissions.end());
  all.push_back(kReceivePaymentPermission);
  all.push_back(kReadOtherBranchesPermission);
  all.push_back(kViewKpisPermission);
  all.push_back(kCustomerPurgePermission);
  return all;
}

}  // namespace ferrovane::migrations::shared
