// The trackside props of content/props.txt: their definitions for the
// object-definition file and the models and textures built for them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "contentgen/content.h"

namespace contentgen {

struct PropDefinition {
    std::string name;
    std::string kind;     // "basic" or "code"
    std::string builder;  // "-" for none
    std::map<std::string, std::string> settings;
    std::string setup;    // the set-up routine's name, or empty
    std::string modelPath() const;  // empty for none
};

// Every prop, each with a known kind and builder and the settings its
// builder needs.
std::vector<PropDefinition> readProps(const Context& context);

// The folder of the prop models; their common textures are in its
// "textures" folder, where the game looks when it loads them.
constexpr const char* propFolder = "art/levels/track objects/";

}  // namespace contentgen
