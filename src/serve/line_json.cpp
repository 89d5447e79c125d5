#include "serve/line_json.h"

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"
#include "line/log_reader.h"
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
        tile["said"] = t.said;
        tile["tally"] = TallyJson(t.tally);
        tile["chips_per_hour"] = t.chipsPerHour ? Json(*t.chipsPerHour) : Json(nullptr);
        // A chip as its record says it.
        tile["last"] = t.last ? line::ToJson(*t.last) : Json(nullptr);
        tiles.push_back(std::move(tile));
    }
    o["tiles"] = std::move(tiles);
    Json failures = Json::array();
    for (const line::ChipRecord& chip : view.failures) failures.push_back(line::ToJson(chip));
    o["failures"] = std::move(failures);
    // Each type's fuse array as its rows and columns, for the picture.
    Json heat = Json::array();
    for (const store::FuseHeat& h : view.heat) {
        Json type;
        type["type"] = h.type;
        const DeviceType* known = line::TypeNamed(h.type);
        type["columns"] = known ? Json(known->rowLength) : Json(nullptr);
        type["fuse_count"] = known ? Json(known->TotalFuses()) : Json(nullptr);
        type["failed_chips"] = h.failedChips;
        Json fuses = Json::array();
        for (const auto& [fuse, count] : h.fuses) fuses.push_back({fuse, count});
        type["fuses"] = std::move(fuses);
        heat.push_back(std::move(type));
    }
    o["heat"] = std::move(heat);
    // The day's chips by the hour of the stations' clocks.
    Json hours = Json::array();
    for (size_t h = 0; h < view.hours.size(); ++h)
        if (view.hours[h].Chips() > 0) {
            Json hour = TallyJson(view.hours[h]);
            hour["hour"] = h;
            hours.push_back(std::move(hour));
        }
    o["hours"] = std::move(hours);
    o["choices"] = {{"days", view.days}, {"lots", view.lots}, {"operators", view.operators}};
    // Names that are not valid UTF-8 go out with replacement characters.
    return o.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace serve
