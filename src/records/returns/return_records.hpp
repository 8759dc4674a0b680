// What the returns documents (sales returns, purchase returns, damage cases)
// show alike: the party and location references, the history rows and the
// links to related documents.
#pragma once

#include <optional>
#include <string>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::returns {

// A document's location: {id, code, name}.
struct LocationRef {
  domain::shared::Uuid id;
  std::string code;
  std::string name;
};

// A document's party: {id, code, name, phone}; the phone is the party's
// phone, or its mobile when the phone is empty.
struct PartyRef {
  domain::shared::Uuid id;
  std::string code;
  std::string name;
  std::optional<std::string> phone;
};

// One history row of a return or damage case.
struct ReturnActivityRecord {
  domain::shared::Uuid id;
  std::string action;
  std::string actor_name;
  domain::shared::Timestamp occurred_at;
  std::optional<std::string> reason;
};

// A link to a document related to this one: its id, kind, label and route.
struct RelatedDocumentRecord {
  domain::shared::Uuid id;
  std::string type;
  std::string label;
  std::optional<std::string> status_label;
  std::string route;
};

}  // namespace ferrovane::records::returns

namespace ferrovane::records {

namespace rr_ = returns;

template <>
inline constexpr auto describe<rr_::LocationRef> = record<rr_::LocationRef>(
    "DeliveryLocationRef", req<&rr_::LocationRef::id>("id"), req<&rr_::LocationRef::code>("code"),
    req<&rr_::LocationRef::name>("name"));

template <>
inline constexpr auto describe<rr_::PartyRef> = record<rr_::PartyRef>(
    "DeliveryCustomerRef", req<&rr_::PartyRef::id>("id"), req<&rr_::PartyRef::code>("code"),
    req<&rr_::PartyRef::name>("name"), opt<&rr_::PartyRef::phone>("phone"));

template <>
inline constexpr auto describe<rr_::ReturnActivityRecord> = record<rr_::ReturnActivityRecord>(
    "ReturnActivityRecord", req<&rr_::ReturnActivityRecord::id>("id"),
    req<&rr_::ReturnActivityRecord::action>("action"),
    req<&rr_::ReturnActivityRecord::actor_name>("actorName"),
    req<&rr_::ReturnActivityRecord::occurred_at>("occurredAt"),
    opt<&rr_::ReturnActivityRecord::reason>("reason"));

template <>
inline constexpr auto describe<rr_::RelatedDocumentRecord> = record<rr_::RelatedDocumentRecord>(
    "RelatedDocumentRecord", req<&rr_::RelatedDocumentRecord::id>("id"),
    req<&rr_::RelatedDocumentRecord::type>("type"),
    req<&rr_::RelatedDocumentRecord::label>("label"),
    opt<&rr_::RelatedDocumentRecord::status_label>("statusLabel"),
    req<&rr_::RelatedDocumentRecord::route>("route"));

}  // namespace ferrovane::records
