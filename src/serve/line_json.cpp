#include "serve/line_json.h"

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"
#include "line/records_json.h"

namespace serve {

namespace {

using Json = nlohmann::ordered_json;

Json TallyJson(const line::Tally& t) {
    Json o = line::ToJson(t);
    // Passed over judged chips; none when no chip was judged.
    o["yield"] = t.Judged() ? Json(t.Yield()) : Json(nullptr);
    return o;
}

Json GlanceJson(const store::ChipGlance& g) {
    Json o;
    o["station"] = g.station;
    o["port"] = g.port;
    o["chip"] = g.chip;
    o["time"] = g.time;
    o["outcome"] = g.outcome;
    o["verdict"] = g.verdict.empty() ? Json(nullptr) : Json(g.verdict);
    o["failed_step"] = g.failedStep.empty() ? Json(nullptr) : Json(g.failedStep);
    // An empty socket names no fuse (logs written before it said none may still give one).
    o["fuse_at_fault"] =
        g.fuseAtFault >= 0 && g.outcome != "no-chip" ? Json(g.fuseAtFault) : Json(nullptr);
    o["type"] = g.type;
    o["operator"] = g.operatorName;
    o["lot"] = g.lot;
    o["message"] = g.message;
    return o;
}

// The type of a record's name in the built-in catalogue (the records name it as `devices` does).
const DeviceType* TypeNamed(const std::string& name) {
    for (const Manufacturer& m : builtInCatalogue.manufacturers)
        for (const DeviceType& t : m.types)
            if (name == t.name) return &t;
    return nullptr;
}

}  // namespace

std::string LineViewJson(const store::LineView& view) {
    Json o;
    o["day"] = view.filter.day;
    o["lot"] = view.filter.lot;
    o["operator"] = view.filter.operatorName;
    o["tally"] = TallyJson(view.tally);
    Json tiles = Json::array();
    for (const store::PortTile& t : view.tiles) {
        Json tile;
        tile["station"] = t.station;
        tile["port"] = t.port;
        tile["state"] = t.state;
        tile["stopped_by"] = t.stoppedBy.empty() ? Json(nullptr) : Json(t.stoppedBy);
        tile["tally"] = TallyJson(t.tally);
        tile["chips_per_hour"] = t.chipsPerHour ? Json(*t.chipsPerHour) : Json(nullptr);
        tile["last"] = t.last ? GlanceJson(*t.last) : Json(nullptr);
        tiles.push_back(std::move(tile));
    }
    o["tiles"] = std::move(tiles);
    Json failures = Json::array();
    for (const store::ChipGlance& g : view.failures) failures.push_back(GlanceJson(g));
    o["failures"] = std::move(failures);
    // Each type's fuse array as its rows and columns, for the picture.
    Json heat = Json::array();
    for (const store::FuseHeat& h : view.heat) {
        Json type;
        type["type"] = h.type;
        const DeviceType* known = TypeNamed(h.type);
        type["columns"] = known ? Json(known->rowLength) : Json(nullptr);
        type["fuse_count"] = known ? Json(known->TotalFuses()) : Json(nullptr);
        type["failed_chips"] = h.failedChips;
        Json fuses = Json::array();
        for (const auto& [fuse, count] : h.fuses) fuses.push_back({fuse, count});
        type["fuses"] = std::move(fuses);
        heat.push_back(std::move(type));
    }
    o["heat"] = std::move(heat);
    o["choices"] = {{"days", view.days}, {"lots", view.lots}, {"operators", view.operators}};
    // Names that are not valid UTF-8 go out with replacement characters.
    return o.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace serve
