#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The VRoid Hub service's replies as plain values. Built once from JSON (VRoidHubDecoding.h), never
// encoded back and never stored.
namespace kanvel {

struct VRoidHubAPIErrorBody {
  std::optional<std::string> code;
  std::optional<std::string> message;
};

struct VRoidHubLinkHref {
  std::optional<std::string> href;
};

struct VRoidHubLinks {
  std::optional<VRoidHubLinkHref> next;
};

// The wrapper of every REST reply.
template <class T>
struct VRoidHubEnvelope {
  std::optional<T> data;
  std::optional<VRoidHubAPIErrorBody> error;
  std::optional<VRoidHubLinks> links;  // "_links"
  std::optional<std::string> rand;
};

struct VRoidHubImage {
  std::string url;
  std::optional<std::string> url2x;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  bool operator==(const VRoidHubImage&) const = default;
};

struct VRoidHubPortraitImage {
  std::optional<bool> isDefaultImage;
  std::optional<VRoidHubImage> original;
  std::optional<VRoidHubImage> w600;
  std::optional<VRoidHubImage> w300;
  std::optional<VRoidHubImage> sq600;
  std::optional<VRoidHubImage> sq300;
  std::optional<VRoidHubImage> sq150;

  // The url of the first of sq150, sq300, w300 and original that is present, when it is an absolute
  // URL; none otherwise (a later rendition is not tried after an unusable url).
  std::optional<std::string> thumbnailURL() const;

  bool operator==(const VRoidHubPortraitImage&) const = default;
};

struct VRoidHubAgeLimit {
  std::optional<bool> isR18;
  std::optional<bool> isR15;
  std::optional<bool> isAdult;
  bool operator==(const VRoidHubAgeLimit&) const = default;
};

struct VRoidHubUserIcon {
  std::optional<bool> isDefaultImage;
  std::optional<VRoidHubImage> sq170;
  std::optional<VRoidHubImage> sq50;
  bool operator==(const VRoidHubUserIcon&) const = default;
};

struct VRoidHubUser {
  std::string id;
  std::string name;
  std::optional<std::string> pixivUserId;
  std::optional<VRoidHubUserIcon> icon;
  bool operator==(const VRoidHubUser&) const = default;
};

struct VRoidHubUserDetail {
  VRoidHubUser user;
  bool operator==(const VRoidHubUserDetail&) const = default;
};

// The account reply's payload: the signed-in user is userDetail.user.
struct VRoidHubCurrentUser {
  VRoidHubUserDetail userDetail;
  bool operator==(const VRoidHubCurrentUser&) const = default;
};

struct VRoidHubCharacter {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<VRoidHubUser> user;
  bool operator==(const VRoidHubCharacter&) const = default;
};

// One avatar model of a list; identified in lists by `id`.
struct VRoidHubCharacterModel {
  std::string id;
  std::optional<std::string> name;
  std::optional<bool> isPrivate;
  std::optional<bool> isDownloadable;
  std::optional<VRoidHubPortraitImage> portraitImage;
  std::optional<VRoidHubAgeLimit> ageLimit;
  std::optional<VRoidHubCharacter> character;

  // The own name when not empty, else the character's name when not empty, else the id. Only
  // emptiness counts: a name of spaces is shown as it is.
  std::string displayName() const;

  bool operator==(const VRoidHubCharacterModel&) const = default;
};

struct VRoidHubDownloadLicense {
  std::string id;
  std::optional<std::string> characterModelId;
  std::optional<std::string> characterModelVersionId;
  std::optional<std::string> expiresAt;  // kept as text, never read as a date
};

// The token proxy's reply (no envelope). A code exchange must carry a refresh token; a refresh may
// leave it out, and then the refresh token in use stays valid.
struct VRoidHubOAuthTokenResponse {
  std::string accessToken;
  std::optional<std::string> tokenType;
  int64_t expiresIn = 0;
  std::optional<std::string> refreshToken;
};

}  // namespace kanvel
