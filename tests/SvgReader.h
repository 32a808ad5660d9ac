// Reads back the SVG the program writes: its elements with their attributes and the
// operator group each lies in, and whether it is well-formed XML.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace voxtrail::test {

// Turns SVG text into a flat list of elements in document order, by one forward scan from tag to
// tag with a stack of the elements still open. Every check reports through one recorder that keeps
// the first problem without itself ending the scan, so a failed document still yields the elements
// read so far. The reader knows just the syntax it needs: double-quoted attributes, the five named
// references, and spaces or newlines as white space.
struct SvgElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string group;  // id of the innermost <g> with an id around it
    std::string text;   // content of a <text>
    std::string attribute(const std::string& key) const {
        const auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    }
    // Spaces put around both strings make only whole words match: "op" is not found in "op1
    // carrier".
    bool hasClass(const std::string& c) const {
        const std::string all = " " + attribute("class") + " ";
        return all.find(" " + c + " ") != std::string::npos;
    }
};

struct SvgDocument {
    bool wellFormed = true;
    std::string problem;
    std::vector<SvgElement> elements;
};

inline bool validUtf8WithoutControls(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 && b != '\n') return false;
        if (b == 0x7F) return false;
        // The lead byte gives the number of bytes to follow: 0xC3 gives 1, while a stray
        // continuation byte such as 0x80 fits no pattern and gives -1.
        const int extra = b < 0x80             ? 0
                          : (b & 0xE0) == 0xC0 ? 1
                          : (b & 0xF0) == 0xE0 ? 2
                          : (b & 0xF8) == 0xF0 ? 3
                                               : -1;
        // i + extra is the last byte of the sequence, so one cut off by the end of the string is
        // refused before the loop below reads past it.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
                return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Character data and attribute values: no '<', and '&' only in the five named references.
inline bool cleanCharacterData(const std::string& s) {
    static const std::regex kBadAmpersand("&(?!(amp|lt|gt|quot|apos);)");
    return s.find('<') == std::string::npos && !std::regex_search(s, kBadAmpersand);
}

inline std::string unescaped(std::string s) {
    // The ampersand comes last: "&amp;lt;" ends as the text "&lt;", while decoding it first would
    // make a new reference and end as "<".
    static const std::pair<const char*, const char*> kReferences[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [reference, character] : kReferences)
        for (std::size_t at; (at = s.find(reference)) != std::string::npos;)
            s.replace(at, std::string(reference).size(), character);
    return s;
}

inline SvgDocument readSvg(const std::string& svg) {
    SvgDocument doc;
    auto fail = [&](std::string why) {
        if (doc.wellFormed) doc.problem = std::move(why);
        doc.wellFormed = false;
    };
    if (!validUtf8WithoutControls(svg)) fail("not UTF-8, or control bytes");
    if (svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0) != 0)
        fail("no XML declaration");
    static const std::regex kAttribute(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)="([^"]*)")re");
    std::vector<std::pair<std::string, std::string>> open;  // element name, group id
    std::size_t pos = svg.find("?>") + 2;
    bool rootSeen = false;
    while (true) {
        const std::size_t lt = svg.find('<', pos);
        const std::string between =
            svg.substr(pos, lt == std::string::npos ? std::string::npos : lt - pos);
        if (!cleanCharacterData(between)) fail("bad character data: " + between);
        if (open.empty() && between.find_first_not_of(" \n") != std::string::npos)
            fail("text outside the root");
        // Text is added when the next tag is reached; the open text element is taken to be the
        // last one listed, which holds while nothing is nested in it.
        if (!open.empty() && open.back().first == "text" && !doc.elements.empty())
            doc.elements.back().text += unescaped(between);
        if (lt == std::string::npos) break;
        // The first '>' ends the tag even inside a quoted value, so a value must carry it as a
        // reference; otherwise its opening half is left over as stray text.
        const std::size_t gt = svg.find('>', lt);
        if (gt == std::string::npos) {
            fail("unclosed tag");
            break;
        }
        std::string tag = svg.substr(lt + 1, gt - lt - 1);
        pos = gt + 1;
        if (tag.starts_with('/')) {
            if (open.empty() || open.back().first != tag.substr(1))
                fail("mismatched </" + tag.substr(1) + ">");
            if (!open.empty()) open.pop_back();
            continue;
        }
        const bool selfClosing = tag.ends_with('/');
        if (selfClosing) tag.pop_back();
        SvgElement e;
        const std::size_t space = tag.find_first_of(" \n");
        e.name = tag.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : tag.substr(space);
        std::string leftover = rest;
        for (std::sregex_iterator it(rest.begin(), rest.end(), kAttribute), end; it != end; ++it) {
            if (!e.attributes.emplace((*it)[1], unescaped((*it)[2])).second)
                fail("attribute twice: " + (*it)[1].str());
            // The raw value is checked, since the decoded one may rightly hold '<' or a lone '&'.
            if (!cleanCharacterData((*it)[2])) fail("bad attribute value");
        }
        leftover = std::regex_replace(rest, kAttribute, "");
        if (leftover.find_first_not_of(" \n") != std::string::npos)
            fail("stray text in <" + e.name + ">: " + leftover);
        if (open.empty() && rootSeen) fail("second root");
        rootSeen = true;
        e.group = open.empty() ? std::string() : open.back().second;
        // A g with an id is its own group and passes the id on; one without an id hands down that
        // of its parent.
        if (e.name == "g" && !e.attribute("id").empty()) e.group = e.attribute("id");
        doc.elements.push_back(e);
        if (!selfClosing) open.emplace_back(e.name, e.group);
    }
    if (!open.empty()) fail("unclosed <" + open.back().first + ">");
    return doc;
}

}  // namespace voxtrail::test
