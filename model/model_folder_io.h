// Assimp's file access for a model: the rule of platform/inside_folder.h,
// with the first refused reference kept for the message.
#pragma once

#include <string>
#include <vector>

#include <assimp/IOSystem.hpp>

namespace vx {

// Assimp's file access for one model: the model file itself, and what it
// references by the rule above. With `references` false (an OBJ read for
// its shape alone) nothing but the model is opened. A relative reference
// is looked for beside the model, wherever the program runs.
class ModelFolderIO : public Assimp::IOSystem {
public:
    ModelFolderIO(const std::string& model_file, bool references);

    bool Exists(const char* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;
    void Close(Assimp::IOStream* stream) override;

    // The first reference that was refused, and why: "the reference
    // "../x.bin" is outside the model's folder"; "" when none was.
    const std::string& Refusal() const { return refusal_; }
    // The references not read because they are not wanted ("x.mtl"), as
    // the model names them.
    const std::vector<std::string>& Ignored() const { return ignored_; }

private:
    bool IsModel(const std::string& file) const;
    std::string Located(const std::string& file) const;
    std::string AsNamed(const std::string& file) const;
    bool IsAbsolute(const std::string& file) const;
    bool ClimbsOut(const std::string& file) const;
    void Refuse(const std::string& file, const std::string& problem) const;

    std::string model_;
    std::string folder_;
    bool references_;
    mutable std::string refusal_;
    mutable std::vector<std::string> ignored_;
};

}  // namespace vx
