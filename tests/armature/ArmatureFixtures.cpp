/*
 * Supplies the armature tests with one armature as JSON, XML and binary, and with a place on disk
 * to put it. The binary form is generated from the JSON text, so those two cannot drift apart,
 * while the XML is written by hand and has to be edited together with the JSON. The format tests
 * load all the forms and compare the results field by field.
 */
#include "ArmatureFixtures.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "TreeWriter.h"

namespace talp {
namespace test {

// Version 0.1: frames carry durations, tracks get a closing frame. Keys of the
// armature, display and point objects stand in the order the binary form
// reads by position.
std::string heroJson()
{
    return R"({
  "content_scale": 1,
  "armature_data": [{
    "data_kind": "armature", "version": 0.1, "name": "hero",
    "bone_data": [
      {"name": "body", "parent": "", "z": 1,
       "display_data": [{"name": "body.png", "displayType": 0}]},
      {"name": "arm", "parent": "body", "z": 2,
       "display_data": [{"name": "arm.png", "displayType": 0}, {"name": "sword", "displayType": 1}]}
    ]}],
  "animation_data": [{
    "name": "hero",
    "mov_data": [
      {"name": "walk", "dr": 10, "to": 2, "drTW": 10, "lp": true, "twE": 0,
       "mov_bone_data": [
         {"name": "body", "dl": 0.5, "frame_data": [
           {"x": 10, "y": 20, "kX": 1.5707963, "kY": -1.5707963, "cX": 2, "cY": 0.5, "dr": 4, "dI": 0,
            "z": 1, "twE": 5, "evt": "step", "bd_src": 770, "bd_dst": 1},
           {"x": 0, "y": 0, "dr": 6, "dI": 0, "tweenFrame": false}]}]},
      {"name": "idle", "dr": 5, "to": 0, "drTW": 5, "lp": false, "twE": 3,
       "mov_bone_data": [
         {"name": "body", "frame_data": [{"x": 0, "y": 0, "dr": 5, "dI": 0}]},
         {"name": "arm", "frame_data": [{"x": 3, "y": 4, "dr": 5, "dI": 1}]}]}
    ]}],
  "texture_data": [{
    "name": "body", "pX": 0.5, "pY": 0.875,
    "contour_data": [{"vertex": [{"x": 5, "y": -6}, {"x": 3, "y": -4}]}]}]
})";
}

std::string heroXml()
{
    // The same armature in the units of this form. y has the opposite sign, angles are in degrees
    // (kX 90 for 1.5707963, kY 90 for -1.5707963), and contour points stand in reverse order. The
    // pivot is in pixels from the top: 10 / 20 = 0.5 and (40 - 5) / 40 = 0.875. The differing dl,
    // twE and bd values also have to load equal to their JSON counterparts.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<skeleton name="hero" version="1.0">
  <armatures>
    <armature name="hero">
      <b name="body" parent="" z="1"><d name="body.png"/></b>
      <b name="arm" parent="body" z="2"><d name="arm.png"/><d name="sword" isArmature="1"/></b>
    </armature>
  </armatures>
  <animations>
    <animation name="hero">
      <mov name="walk" dr="10" to="2" drTW="10" lp="1" twE="NaN">
        <b name="body" dl="1.5">
          <f x="10" y="-20" kX="90" kY="90" cX="2" cY="0.5" dr="4" dI="0" z="1" twE="5" evt="step" bd="8"/>
          <f x="0" y="0" dr="6" dI="0" tweenFrame="false"/>
        </b>
      </mov>
      <mov name="idle" dr="5" to="0" drTW="5" lp="0" twE="2">
        <b name="body"><f x="0" y="0" dr="5" dI="0"/></b>
        <b name="arm"><f x="3" y="-4" dr="5" dI="1"/></b>
      </mov>
    </animation>
  </animations>
  <TextureAtlas>
    <SubTexture name="body" pX="10" pY="5" width="20" height="40">
      <con><con_vt x="3" y="4"/><con_vt x="5" y="6"/></con>
    </SubTexture>
  </TextureAtlas>
</skeleton>
)";
}

std::vector<unsigned char> heroBinary(bool compress)
{
    return writeBinaryTree(heroJson(), compress);
}

std::string scratchFolder()
{
    // Built on the first call and then kept, so each later call in the process returns the same
    // path. The process id keeps test programs running side by side out of each other's files.
    static std::string folder;
    if (folder.empty()) {
        folder = std::string(TALP_TEST_BINARY_DIR) + "/scratch-" + std::to_string(getpid()) + "/";
        // mkdir makes only the last level, so TALP_TEST_BINARY_DIR has to exist already.
        mkdir(folder.c_str(), 0755);
    }
    return folder;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps the bytes as they are, and an older file of the same name is replaced.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // Building the string from a range keeps zero bytes, which a C string would end at.
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

} // namespace test
} // namespace talp
