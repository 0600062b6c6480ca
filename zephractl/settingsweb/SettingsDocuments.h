#pragma once

#include "ParamListing.h"
#include "RestorePlan.h"
#include "SupplySettingsAccess.h"

#include <nlohmann/json.hpp>

#include <vector>

// The JSON documents of the settings routes.

// One setting as GET /api/settings lists it: its name, slug, index, group,
// unit, range and step in the supply's scale set, what a value must look like
// (the refusal's wording), the description, and the value read now.
nlohmann::json settingDocument(const ParamValueLine& value);

// The open supply: {"path", "firmware", "mode", "scale_set"}.
nlohmann::json supplyDocument(const SettingsSupply& supply);

// {"name", "from", "to", "note"} of a restore's change.
nlohmann::json restoreChangeDocument(const RestoreChange& change, ScaleSet scales);
