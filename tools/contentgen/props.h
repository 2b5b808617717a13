// The trackside props of content/props.txt: their definitions for the
// object-definition file and the models and textures built for them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "contentgen/content.h"
#include "contentgen/picture.h"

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

// The textures the prop models share on every track, painted, by name, each
// with the trees it shows (Trees::None for the rest): written as pictures
// into the prop folder's "textures" folder, and also into each level's
// dictionary (for that track's trees only) so that they come with their
// mip levels.
struct PropPicture {
    std::string name;
    Picture picture;
    Trees trees = Trees::None;
};
std::vector<PropPicture> propPictures(const std::vector<PropDefinition>& props);

// The folder of the prop models; their common textures are in its
// "textures" folder, where the game looks when it loads them.
constexpr const char* propFolder = "art/levels/track objects/";

}  // namespace contentgen
