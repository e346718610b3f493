// The pure pieces of the standard-camera driver: Annex-B access units (splitting, picture
// kinds, whole units from pieces, parameter sets in front of key pictures), camera URLs, and
// ONVIF SOAP (the WS-UsernameToken digest, faults, replies, requests a device side reads).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/annexb.h"
#include "sdk/onvif_soap.h"
#include "sdk/stream_time_line.h"
#include "sdk/stream_url.h"

namespace ocv::sdk {
namespace {

std::vector<uint8_t> Nal(std::initializer_list<uint8_t> bytes, bool longCode = true) {
    std::vector<uint8_t> out = longCode ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{0, 0, 1};
    out.insert(out.end(), bytes);
    return out;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// H.264 NAL headers: SPS 0x67, PPS 0x68, IDR 0x65, non-IDR 0x41, AUD 0x09; slice byte 1 with
// the top bit set is first_mb_in_slice = 0.
const auto kSps = Nal({0x67, 0x42, 0x00, 0x1e});
const auto kPps = Nal({0x68, 0xce, 0x38, 0x80});
const auto kIdrFirst = Nal({0x65, 0x88, 0x84});
const auto kIdrSecond = Nal({0x65, 0x00, 0xa0, 0x11});  // first_mb_in_slice > 0
const auto kPFirst = Nal({0x41, 0x9a, 0x02});

TEST(AnnexB, SplitsThreeAndFourByteStartCodesAndRefusesOtherHeads) {
    auto au = Cat({kSps, Nal({0x68, 0x01}, false), kIdrFirst});
    auto nals = SplitAnnexB(au.data(), au.size(), VideoCodec::kH264);
    ASSERT_EQ(nals.size(), 3u);
    EXPECT_EQ(nals[0].type, 7);
    EXPECT_EQ(nals[1].type, 8);
    EXPECT_EQ(nals[1].size, 2u);
    EXPECT_EQ(nals[2].type, 5);
    EXPECT_EQ(nals[2].offset + nals[2].size, au.size());
    std::vector<uint8_t> avcc = {0, 0, 0, 5, 0x65, 1, 2, 3, 4};  // length-prefixed, not Annex-B
    EXPECT_TRUE(SplitAnnexB(avcc.data(), avcc.size(), VideoCodec::kH264).empty());
    EXPECT_TRUE(SplitAnnexB(au.data(), 3, VideoCodec::kH264).empty());
}

TEST(AnnexB, PictureKindsOfBothCodecs) {
    auto idr = Cat({kSps, kPps, kIdrFirst});
    auto p = kPFirst;
    auto sets = Cat({kSps, kPps});
    EXPECT_EQ(PictureKind(SplitAnnexB(idr.data(), idr.size(), VideoCodec::kH264), VideoCodec::kH264), 1);
    EXPECT_EQ(PictureKind(SplitAnnexB(p.data(), p.size(), VideoCodec::kH264), VideoCodec::kH264), 2);
    EXPECT_EQ(PictureKind(SplitAnnexB(sets.data(), sets.size(), VideoCodec::kH264), VideoCodec::kH264), 0);
    // H.265 headers: type in bits 1..6 of the first byte. IDR_W_RADL 19, CRA 21, TRAIL_R 1.
    auto hIdr = Nal({19 << 1, 1, 0x80});
    auto hCra = Nal({21 << 1, 1, 0x80});
    auto hTrail = Nal({1 << 1, 1, 0x80});
    EXPECT_EQ(PictureKind(SplitAnnexB(hIdr.data(), hIdr.size(), VideoCodec::kH265), VideoCodec::kH265), 1);
    EXPECT_EQ(PictureKind(SplitAnnexB(hCra.data(), hCra.size(), VideoCodec::kH265), VideoCodec::kH265), 3);
    EXPECT_EQ(PictureKind(SplitAnnexB(hTrail.data(), hTrail.size(), VideoCodec::kH265), VideoCodec::kH265), 2);
}

TEST(AnnexB, AssemblerJoinsSlicesOfOnePictureAcrossPiecesAndRepeatedParameterSets) {
    AccessUnitAssembler a(VideoCodec::kH264);
    std::vector<AccessUnitAssembler::Unit> out;
    // One IDR picture in two pieces, the server repeating SPS/PPS before its second slice.
    auto first = Cat({kSps, kPps, kIdrFirst});
    auto second = Cat({kSps, kPps, kIdrSecond});
    a.Add(first.data(), first.size(), 0, &out);
    a.Add(second.data(), second.size(), -1, &out);
    EXPECT_TRUE(out.empty()) << "a unit is complete only when the next picture begins";
    a.Add(kPFirst.data(), kPFirst.size(), 40, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].timestamp, 0);
    auto nals = SplitAnnexB(out[0].data.data(), out[0].data.size(), VideoCodec::kH264);
    int slices = 0;
    for (auto& n : nals) slices += n.type == 5;
    EXPECT_EQ(slices, 2);
    // Parameter sets after the P picture go with the next key picture, not the P picture.
    auto next = Cat({kSps, kPps});
    a.Add(next.data(), next.size(), 80, &out);
    a.Add(kIdrFirst.data(), kIdrFirst.size(), 80, &out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].data, kPFirst);
    EXPECT_EQ(out[1].timestamp, 40);
    // An access unit delimiter ends a unit at once.
    auto aud = Nal({0x09, 0xf0});
    a.Add(aud.data(), aud.size(), 120, &out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].data, Cat({kSps, kPps, kIdrFirst}));
}

TEST(AnnexB, KeyPicturesGetMissingParameterSetsInDecodingOrder) {
    ParameterSets sets(VideoCodec::kH265);
    auto vps = Nal({32 << 1, 1, 0xaa});
    auto sps = Nal({33 << 1, 1, 0xbb});
    auto pps = Nal({34 << 1, 1, 0xcc});
    auto idr = Nal({19 << 1, 1, 0x80});
    auto trail = Nal({1 << 1, 1, 0x80});
    auto extradata = Cat({vps, sps, pps});
    EXPECT_FALSE(sets.Complete());
    sets.Learn(extradata.data(), extradata.size());
    EXPECT_TRUE(sets.Complete());
    auto withSets = sets.Prefix(idr.data(), idr.size(), SplitAnnexB(idr.data(), idr.size(), VideoCodec::kH265));
    EXPECT_EQ(withSets, Cat({vps, sps, pps, idr}));
    // A predicted picture is left alone; a key picture that lacks some sets gets all of them in
    // decoding order (its own SPS, coming later, wins).
    EXPECT_EQ(sets.Prefix(trail.data(), trail.size(), SplitAnnexB(trail.data(), trail.size(), VideoCodec::kH265)),
              trail);
    auto partial = Cat({sps, idr});
    EXPECT_EQ(sets.Prefix(partial.data(), partial.size(),
                          SplitAnnexB(partial.data(), partial.size(), VideoCodec::kH265)),
              Cat({vps, sps, pps, sps, idr}));
    // Newer sets replace older ones.
    auto sps2 = Nal({33 << 1, 1, 0xdd});
    sets.Learn(sps2.data(), sps2.size());
    EXPECT_EQ(sets.Prefix(idr.data(), idr.size(), SplitAnnexB(idr.data(), idr.size(), VideoCodec::kH265)),
              Cat({vps, sps2, pps, idr}));
}

TEST(StreamTimeLine, FollowsThePacketsFromTheFirstAndNeverGoesBack) {
    StreamTimeLine video;
    // 90 kHz RTP time; the first packet arrives 250 ms after the input opened.
    EXPECT_EQ(video.Ms(900000, 1, 90000, 250), 250);
    EXPECT_EQ(video.Ms(903600, 1, 90000, 999), 290) << "the packets' own steps, not the arrival";
    EXPECT_EQ(video.Ms(907200, 1, 90000, 999), 330);
    // The demuxer's time line moves back 2 ms at the first sender report: the time line stays
    // at 330 and goes on from there with the same steps.
    EXPECT_EQ(video.Ms(907020, 1, 90000, 999), 330);
    EXPECT_EQ(video.Ms(910620, 1, 90000, 999), 370);
    // A forward jump is followed as it is.
    EXPECT_EQ(video.Ms(1000620, 1, 90000, 999), 1370);
    StreamTimeLine sound;
    EXPECT_EQ(sound.Ms(-5000, 1, 8000, 0), 0) << "a negative first time starts at the opening";
    EXPECT_EQ(sound.Ms(-13000, 1, 8000, 0), 0) << "never below 0 or the previous time";
    EXPECT_EQ(sound.Ms(-5000, 1, 8000, 0), 1000);
    EXPECT_EQ(sound.Ms(-4000, 0, 8000, 0), 1000) << "a broken time base keeps the last time";
}

TEST(StreamUrl, ParsesCredentialsPortsAndIpv6AndRefusesBrokenUrls) {
    Url u;
    ASSERT_TRUE(ParseUrl("rtsp://adm%40in:p%3Aw@10.0.0.5:8554/Streaming/Channels/101?transport=tcp", &u));
    EXPECT_EQ(u.scheme, "rtsp");
    EXPECT_EQ(u.user, "adm@in");
    EXPECT_EQ(u.password, "p:w");
    EXPECT_EQ(u.host, "10.0.0.5");
    EXPECT_EQ(u.port, 8554);
    EXPECT_EQ(u.path, "/Streaming/Channels/101?transport=tcp");
    EXPECT_EQ(UrlWithoutCredentials(u), "rtsp://10.0.0.5:8554/Streaming/Channels/101?transport=tcp");
    EXPECT_EQ(UrlWithCredentials(u, "a b", "p@ss/"), "rtsp://a%20b:p%40ss%2F@10.0.0.5:8554/Streaming/Channels/101?transport=tcp");
    ASSERT_TRUE(ParseUrl("RTSP://cam.local", &u));
    EXPECT_EQ(u.port, 554);
    EXPECT_EQ(u.path, "/");
    EXPECT_EQ(UrlWithoutCredentials(u), "rtsp://cam.local/");
    ASSERT_TRUE(ParseUrl("http://[fe80::1]:8080/onvif/device_service", &u));
    EXPECT_EQ(u.host, "fe80::1");
    EXPECT_EQ(UrlWithoutCredentials(u), "http://[fe80::1]:8080/onvif/device_service");
    for (const char* bad : {"", "rtsp://", "ftp://host/", "rtsp://host:0/", "rtsp://host:65536/", "rtsp://host:/x",
                            "rtsp://ho st/", "rtsp://host/\x01", "rtsp://user:%zz@host/", "rtsp://%00@host/",
                            "rtsp://[::1/", "rtsp://h\xc3\xa9/", "//host/x", "rtsp:/host"}) {
        EXPECT_FALSE(ParseUrl(bad, &u)) << bad;
    }
    EXPECT_FALSE(ParseUrl("rtsp://host/" + std::string(kMaxUrlBytes, 'a'), &u));
}

TEST(OnvifSoap, PasswordDigestMatchesTheUsernameTokenProfile) {
    // Base64(SHA-1(nonce ‖ created ‖ password)), computed independently with Python's hashlib.
    std::string nonce;
    for (int i = 0; i < 16; ++i) nonce += char(i);
    EXPECT_EQ(onvif::PasswordDigest(nonce, "2026-01-02T03:04:05Z", "secret"), "kFEsDyAWyMvuU4XN4w6Dym/sfO4=");
    std::string decoded;
    ASSERT_TRUE(onvif::Base64Decode(onvif::Base64(nonce), &decoded));
    EXPECT_EQ(decoded, nonce);
    EXPECT_FALSE(onvif::Base64Decode("abc", &decoded));
    EXPECT_EQ(onvif::UtcText(86400 + 3661), "1970-01-02T01:01:01Z");
}

TEST(OnvifSoap, RequestsRoundTripThroughTheDeviceSideReader) {
    onvif::UsernameToken t{"admin", "secret", std::string("0123456789abcdef"), "2026-01-02T03:04:05Z"};
    onvif::Request r;
    ASSERT_TRUE(onvif::ParseRequest(onvif::Envelope(onvif::GotoPreset("prof<1>", "7"), &t), &r));
    EXPECT_EQ(r.operation, "GotoPreset");
    EXPECT_EQ(r.fields["ProfileToken"], "prof<1>");
    EXPECT_EQ(r.fields["PresetToken"], "7");
    ASSERT_TRUE(r.hasToken);
    EXPECT_EQ(r.user, "admin");
    EXPECT_EQ(r.nonce, "0123456789abcdef");
    EXPECT_EQ(r.created, "2026-01-02T03:04:05Z");
    EXPECT_EQ(r.digest, onvif::PasswordDigest(r.nonce, r.created, "secret"));
    EXPECT_FALSE(r.plainPassword);
    ASSERT_TRUE(onvif::ParseRequest(onvif::Envelope(onvif::ContinuousMove("p", -0.5, 1, 0), nullptr), &r));
    EXPECT_FALSE(r.hasToken);
    EXPECT_EQ(r.attributes["PanTilt@x"], "-0.500");
    EXPECT_EQ(r.attributes["PanTilt@y"], "1.000");
    ASSERT_TRUE(onvif::ParseRequest(onvif::Envelope(onvif::SetSystemDateAndTime(86400 * 365), nullptr), &r));
    EXPECT_EQ(r.fields["Year"], "1971");
    EXPECT_EQ(r.fields["DateTimeType"], "Manual");
    // What SOAP does not allow, and what is not XML, is refused.
    EXPECT_FALSE(onvif::ParseRequest("<!DOCTYPE x [<!ENTITY a 'b'>]><s:Envelope/>", &r));
    EXPECT_FALSE(onvif::ParseRequest("<Envelope><Body>", &r));
    EXPECT_FALSE(onvif::ParseRequest(std::string(onvif::kMaxSoapBytes + 1, ' '), &r));
}

const char* kEnvelopeHead = "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                            "xmlns:ter=\"http://www.onvif.org/ver10/error\" xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
                            "xmlns:x=\"urn:x\"><env:Body>";
std::string Reply(const std::string& body) { return kEnvelopeHead + body + "</env:Body></env:Envelope>"; }

TEST(OnvifSoap, FaultsTellNotAuthorisedFromOtherRefusals) {
    auto notAuth = onvif::ParseFault(Reply(
        "<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:NotAuthorized</env:Value>"
        "</env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">Sender not Authorized</env:Text></env:Reason>"
        "</env:Fault>"));
    EXPECT_TRUE(notAuth.present);
    EXPECT_TRUE(notAuth.notAuthorized);
    auto other = onvif::ParseFault(Reply(
        "<env:Fault><env:Code><env:Value>env:Receiver</env:Value><env:Subcode><env:Value>ter:ActionNotSupported"
        "</env:Value></env:Subcode></env:Code><env:Reason><env:Text>no PTZ</env:Text></env:Reason></env:Fault>"));
    EXPECT_TRUE(other.present);
    EXPECT_FALSE(other.notAuthorized);
    EXPECT_EQ(other.reason, "no PTZ");
    EXPECT_FALSE(onvif::ParseFault(Reply("<x:GetProfilesResponse/>")).present);
    EXPECT_FALSE(onvif::ParseFault("not xml").present);
}

TEST(OnvifSoap, RepliesOfDevicesWithOtherPrefixesAreRead) {
    time_t utc = 0;
    ASSERT_TRUE(onvif::ParseSystemDateAndTime(
        Reply("<x:GetSystemDateAndTimeResponse><x:SystemDateAndTime><tt:UTCDateTime><tt:Time><tt:Hour>1</tt:Hour>"
              "<tt:Minute>2</tt:Minute><tt:Second>3</tt:Second></tt:Time><tt:Date><tt:Year>2026</tt:Year>"
              "<tt:Month>1</tt:Month><tt:Day>2</tt:Day></tt:Date></tt:UTCDateTime></x:SystemDateAndTime>"
              "</x:GetSystemDateAndTimeResponse>"),
        &utc));
    EXPECT_EQ(onvif::UtcText(utc), "2026-01-02T01:02:03Z");
    EXPECT_FALSE(onvif::ParseSystemDateAndTime(
        Reply("<x:R><tt:UTCDateTime><tt:Time><tt:Hour>25</tt:Hour><tt:Minute>0</tt:Minute><tt:Second>0</tt:Second>"
              "</tt:Time><tt:Date><tt:Year>2026</tt:Year><tt:Month>1</tt:Month><tt:Day>1</tt:Day></tt:Date>"
              "</tt:UTCDateTime></x:R>"),
        &utc));

    std::vector<onvif::Profile> profiles;
    ASSERT_TRUE(onvif::ParseProfiles(
        Reply("<x:GetProfilesResponse>"
              "<x:Profiles token=\"main\"><tt:Name>Main</tt:Name><tt:VideoSourceConfiguration><tt:SourceToken>src0"
              "</tt:SourceToken></tt:VideoSourceConfiguration><tt:VideoEncoderConfiguration><tt:Encoding>H265"
              "</tt:Encoding><tt:Resolution><tt:Width>1920</tt:Width><tt:Height>1080</tt:Height></tt:Resolution>"
              "</tt:VideoEncoderConfiguration><tt:PTZConfiguration token=\"ptz\"/></x:Profiles>"
              "<x:Profiles><tt:Name>no token: skipped</tt:Name></x:Profiles>"
              "<x:Profiles token=\"sub\"><tt:VideoSourceConfiguration><tt:SourceToken>src0</tt:SourceToken>"
              "</tt:VideoSourceConfiguration><tt:VideoEncoderConfiguration><tt:Encoding>H264</tt:Encoding>"
              "<tt:Resolution><tt:Width>99999</tt:Width><tt:Height>360</tt:Height></tt:Resolution>"
              "</tt:VideoEncoderConfiguration></x:Profiles></x:GetProfilesResponse>"),
        &profiles));
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].token, "main");
    EXPECT_EQ(profiles[0].encoding, "H265");
    EXPECT_EQ(profiles[0].width, 1920);
    EXPECT_TRUE(profiles[0].ptz);
    EXPECT_EQ(profiles[1].source, "src0");
    EXPECT_EQ(profiles[1].width, 0) << "an impossible size is not taken";
    EXPECT_FALSE(profiles[1].ptz);

    std::string uri;
    ASSERT_TRUE(onvif::ParseMediaUri(
        Reply("<x:GetStreamUriResponse><x:MediaUri><tt:Uri>rtsp://10.0.0.5/s1</tt:Uri></x:MediaUri>"
              "</x:GetStreamUriResponse>"),
        &uri));
    EXPECT_EQ(uri, "rtsp://10.0.0.5/s1");
}

TEST(OnvifSoap, PulledNotificationsBecomeMotionAndInputAlarms) {
    std::vector<onvif::Notification> notes;
    auto message = [](const char* topic, const char* source, const char* item, const char* value) {
        return std::string("<wsnt:NotificationMessage xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\"><wsnt:Topic>") +
               topic + "</wsnt:Topic><wsnt:Message><tt:Message><tt:Source><tt:SimpleItem Name=\"Source\" Value=\"" +
               source + "\"/></tt:Source><tt:Data><tt:SimpleItem Name=\"" + item + "\" Value=\"" + value +
               "\"/></tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage>";
    };
    ASSERT_TRUE(onvif::ParsePullMessages(
        Reply("<x:PullMessagesResponse><x:CurrentTime>2026-01-01T00:00:00Z</x:CurrentTime>" +
              message("tns1:VideoSource/MotionAlarm", "src0", "State", "true") +
              message("tns1:RuleEngine/CellMotionDetector/Motion", "src1", "IsMotion", "false") +
              message("tns1:Device/Trigger/DigitalInput", "in0", "LogicalState", "true") +
              message("tns1:Device/HardwareFailure", "x", "Failed", "true") +
              message("tns1:VideoSource/MotionAlarm", "src0", "State", "maybe") + "</x:PullMessagesResponse>"),
        &notes));
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0].source["Source"], "src0");
    int type = -1, state = -1;
    ASSERT_TRUE(onvif::AlarmOf(notes[0], &type, &state));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(state, 1);
    ASSERT_TRUE(onvif::AlarmOf(notes[1], &type, &state));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(state, 0);
    ASSERT_TRUE(onvif::AlarmOf(notes[2], &type, &state));
    EXPECT_EQ(type, 1);
    EXPECT_EQ(state, 1);
    EXPECT_FALSE(onvif::AlarmOf(notes[3], &type, &state));
    EXPECT_FALSE(onvif::AlarmOf(notes[4], &type, &state)) << "a state that is neither true nor false";
}

}  // namespace
}  // namespace ocv::sdk

#include "sdk/device_driver.h"
#include "base/device_types.h"

namespace ocv::sdk {
namespace {

TEST(StandardCameraTypes, TypesCarryTheProtocolByteThatPicksTheDriver) {
    ResetDeviceTypeTable();
    EXPECT_EQ(LoginProtocolOf(kDeviceTypeOnvif), 0) << "not offered before they are added";
    AddStandardCameraTypes();
    EXPECT_STREQ(FindDeviceType(0)->name, "Default");
    EXPECT_EQ(LoginProtocolOf(0), 0);
    ASSERT_NE(FindDeviceType(kDeviceTypeOnvif), nullptr);
    EXPECT_STREQ(FindDeviceType(kDeviceTypeOnvif)->name, "ONVIF");
    EXPECT_EQ(FindDeviceType(kDeviceTypeRtspUrl)->port, 554);
    EXPECT_EQ(DriverForProtocol(LoginProtocolOf(kDeviceTypeOnvif)), DriverKind::kOnvif);
    EXPECT_EQ(DriverForProtocol(LoginProtocolOf(kDeviceTypeRtspUrl)), DriverKind::kRtspUrl);
    // The in-use flag the device service passes today (1), and 0, stay with our protocol.
    EXPECT_EQ(DriverForProtocol(0), DriverKind::kOwnProtocol);
    EXPECT_EQ(DriverForProtocol(1), DriverKind::kOwnProtocol);
    EXPECT_EQ(DriverForProtocol(9), DriverKind::kOwnProtocol);
    ResetDeviceTypeTable();
}

}  // namespace
}  // namespace ocv::sdk
