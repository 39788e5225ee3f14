// Serving a request of the page's own origin from the embedded files.
#include "shell/assets/asset_request.hpp"

#include <algorithm>

#include "shell/assets/content_type.hpp"
#include "text/hex.hpp"

namespace tavlo::shell::assets {

std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = tavlo::text::hex_digit_value(text[i + 1]);
            int low = tavlo::text::hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<Directive> split_policy(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        auto end = policy.find(';');
        std::string_view part = policy.substr(0, end);
        policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
        std::vector<std::string> words;
        while (!part.empty()) {
            auto start = part.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                break;
            part.remove_prefix(start);
            auto stop = part.find_first_of(" \t");
            words.emplace_back(part.substr(0, stop));
            part = stop == std::string_view::npos ? std::string_view{} : part.substr(stop);
        }
        if (words.empty())
            continue;
        Directive directive{words.front(), {words.begin() + 1, words.end()}};
        directives.push_back(std::move(directive));
    }
    return directives;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

std::string normalise_request_path(std::string_view request_path) {
    if (!request_path.empty() && request_path.back() == '/')
        request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty())
        return "index.html";
    if (path.front() == '/')
        path.erase(0, 1);
    return path;
}

std::vector<std::string> candidate_keys(std::string_view path) {
    // Built by appending: GCC 12 at -O3 warns falsely about `"/" + std::string(...)`.
    std::string key(1, '/');
    key.append(path);
    return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::string complete_policy(std::string_view policy, const std::vector<std::string_view>& script_hashes) {
    auto directives = split_policy(policy);
    if (!script_hashes.empty()) {
        auto script_src = std::find_if(directives.begin(), directives.end(),
                                       [](const Directive& d) { return d.name == "script-src"; });
        if (script_src == directives.end()) {
            directives.push_back(Directive{"script-src", {}});
            script_src = directives.end() - 1;
        }
        auto& sources = script_src->sources;
        if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
            sources.emplace_back("'self'");
        sources.insert(sources.end(), script_hashes.begin(), script_hashes.end());
    }
    std::string completed;
    for (const auto& directive : directives) {
        if (!completed.empty())
            completed += "; ";
        completed += directive.name;
        for (const auto& source : directive.sources)
            completed += " " + source;
    }
    return completed;
}

std::optional<AssetResponse> serve_asset(const AssetProvider& assets, std::string_view policy,
                                         std::string_view request_path) {
    std::string path = normalise_request_path(request_path);
    for (const auto& key : candidate_keys(path)) {
        auto body = assets.get(key);
        if (!body)
            continue;
        AssetResponse response;
        // The type is judged on what was asked for, not on the candidate that answered.
        response.content_type = content_type_for(path, *body);
        if (ends_with(key, ".html"))
            response.content_security_policy = complete_policy(policy, assets.csp_hashes(key));
        response.body = std::move(*body);
        return response;
    }
    return std::nullopt;
}

} // namespace tavlo::shell::assets
