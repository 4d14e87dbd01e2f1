#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<target>/: the messages the tests use, one file each.
   fuzz/tools/make_seeds.py [asset archive]   (the archive: build-*/assets/ASSETS_RESOURCE.zip)"""
import io, json, os, sys, zipfile

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
OTHER = "0F0F0F0F-1111-2222-3333-444455556666"
THIRD = "ABCDEF01-1111-2222-3333-444455556666"
DEVICE = "0F8FAD5B-D9CB-469F-A165-70867728950E"


def write(target, name, data):
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def env(t, data=None, **extra):
    m = {"cmdType": t}
    m.update(extra)
    if data is not None:
        m["data"] = data
    return json.dumps(m, separators=(",", ":"))


def player(pid, name, x, y, color=-65536):
    return {"playerID": pid, "userName": name, "avatar": {"color": color},
            "position": [[x, y], x, y],
            "inventory": {"inventoryID": "", "items": {"items": [[-1, "", None]], "count": 0, "growThreshold": 3,
                                                       "keyCollection": None, "valueCollection": None},
                          "max_items": 3},
            "assets": None}


def chat(pid, name, msg, stamp):
    return env("NewChatMessage", {"senderID": pid, "senderName": name, "msg": msg, "stamp": stamp})


def job(jid, gtype, reward, currency="TGC_credits"):
    return {"jobID": jid, "gameType": gtype, "currency": currency, "reward": reward}


bob = player(OTHER, "Bob", 10, 20)
cy = player(THIRD, "Cy", 30, 40, -16776961)
games = ["TMG_PushTheButton", "TMG_ShipLanding", "TMG_TelescopeImage", "TMG_Delivery"]
job_list = env("JobList", [job(11, games[0], 100), job("12", games[1], 250), job(7, games[2], 9, "TGC_Vexmoor"),
                           job(-3, games[3], "-5")])
user_data = env("UserData", {"Wallet": "0xA/b", "UserName": "Ann", "Credit": 1500, "DiscordName": "ann#1",
                             "AvatarData": "{}", "CreatedOn": "2023-01-02", "Inventory": "[]"})

client_messages = {  # what the server sends to the game, every type
    "chat": chat(OTHER, "Bob", "hello there", 0),
    "chat_emoji": chat(OTHER, "Bob", "\ud83d\udc4d <b>x</b>", 3661),
    "position": env("LoungePlayerPosition", bob),
    "cookie_login": env("CookieLogin", {"DeviceID": DEVICE}),
    "user_login": env("UserLogin", {"DeviceID": DEVICE, "Wallet": "0xW"}),
    "user_login_subscription": env("UserLoginSubscription"),
    "user_data": user_data,
    "user_data_big": user_data.replace("1500", "9223372036854775807"),
    "change_username": env("ChangeUsername", {"DeviceID": DEVICE, "Username": "Zed"}),
    "update_credit": env("UpdateUserCredit", {"Credit": "+1500"}),
    "moving_lounge": env("PlayerMovingToArea", cy, destination="Lounge"),
    "moving_activity": env("PlayerMovingToArea", bob, destination="Activity"),
    "moving_void": env("PlayerMovingToArea", bob, destination="Void"),
    "players_in_lounge": env("PlayersInLounge", [bob, cy]),
    "players_in_lounge_empty": env("PlayersInLounge", []),
    "job_list": job_list,
    "job_list_subscription": env("JobListSubscription", {"senderID": OTHER, "stamp": 1700000000}),
    "job_acceptance": env("JobAcceptance", {"PlayerID": OTHER, "JobID": 11}),
    "job_completed": env("JobCompleted", {"JobID": 11, "DeviceID": DEVICE}),
    "unknown_type": env("joblist"),
    "no_cmdtype": '{"data":{}}',
}
for name, text in client_messages.items():
    write("fuzz_handle_message", name, text)
write("fuzz_handle_message", "sequence", "\n".join(client_messages.values()))
# Credits written with a point or an exponent: the handlers read the number's own text.
write("fuzz_handle_message", "credit_written_float",
      "\n".join(['{"cmdType":"UpdateUserCredit","data":{"Credit":1.0}}',
                 user_data.replace("1500", "2e3"),
                 '{"cmdType":"UpdateUserCredit","data":{"Credit":-0.0},"data":{"Credit":2E+3}}']))

for name, text in list(client_messages.items())[:8] + [("spaced", ' { "data" : 1 ,\n "cmdType" : "JobList" } '),
                                                      ("escaped", '{"cmdType":"\\u004AobList"}'),
                                                      ("credit_neg", '{"data":{"Credit":-9223372036854775808}}'),
                                                      ("through_array", '{"data":[{"Credit":1}]}'),
                                                      ("path_first_line", "data.Wallet\n" + user_data)]:
    write("fuzz_json_path", name, text)
write("fuzz_json_path", "credit_written_float", 'data.Credit\n{"data":{"Credit":1.0},"x":[{"Credit":3e0}],"data":{"Credit":-0.0}}')

for name, p in {"bob": bob, "cy": cy}.items():
    write("fuzz_player_json", name, json.dumps(p, separators=(",", ":")))
write("fuzz_player_json", "minimal", '{"playerID":"%s","position":[[0,0],0,0]}' % OTHER)
write("fuzz_player_json", "short_position", '{"playerID":"p1","position":[[0,0],0]}')

write("fuzz_job_list", "job_list", job_list)
write("fuzz_job_list", "missing_currency", env("JobList", [job(1, games[0], 5), {"jobID": 2, "gameType": games[0], "reward": 5}]))
write("fuzz_job_list", "odd_values", env("JobList", [job("0x10", games[0], 5), job(1.5, games[1], 2147483648),
                                                    job(2, "TMG_pushthebutton", 5)]))
write("fuzz_job_list", "reordered", '{"data":[{"reward":"-5","currency":1,"gameType":"TMG_Delivery","jobID":-3,"x":[]}],"cmdType":"JobList"}')
write("fuzz_job_list", "empty", env("JobList", []))

write("fuzz_settings", "cookie", "[LoginCookie]\nID=abcdefghijMEY4RkFENUItRDlDQi00NjlGLUExNjUtNzA4Njc3Mjg5NTBF\n")
write("fuzz_settings", "sections", "; comment\n[General]\nName = \"Ann\"\r\n\n[LoginCookie]\r\nID=\"x\"\n[Empty]\n")
write("fuzz_settings", "broken", "[LoginCookie\nID\n=x\n[]\nID==\n")

server_messages = {  # what the game sends to the server
    "login_subscription": env("UserLoginSubscription"),
    "cookie_login": env("CookieLogin", {"DeviceID": DEVICE}),
    "user_data": env("UserData", {"Wallet": "0xFuzzWallet0001"}),
    "job_subscription": env("JobListSubscription", {"senderID": OTHER, "stamp": 1700000000}),
    "job_acceptance": env("JobAcceptance", {"PlayerID": OTHER, "JobID": 1001}),
    "job_completed": env("JobCompleted", {"JobID": 1001, "DeviceID": DEVICE}),
    "change_username": env("ChangeUsername", {"DeviceID": DEVICE, "Username": "Zed"}),
    "chat": chat(OTHER, "Bob", "hi all", 1700000000),
    "position": env("LoungePlayerPosition", bob),
    "moving_lounge": env("PlayerMovingToArea", bob, destination="Lounge"),
    "moving_activity": env("PlayerMovingToArea", bob, destination="Activity"),
    "chat_stamp_text": '{"cmdType":"NewChatMessage","data":{"senderID":"a","senderName":"b","msg":"c","stamp":"1"}}',
    "job_id_huge": env("JobCompleted", {"JobID": 99999999999, "DeviceID": DEVICE}),
    "unknown": '{"cmdType":"GiveMeCredits","data":{"Credit":1000000}}',
}
for name, text in server_messages.items():
    write("fuzz_server_message", name, text)
write("fuzz_server_message", "sequence", "\n".join([server_messages[k] for k in
      ["job_subscription", "position", "job_acceptance", "job_completed", "chat", "moving_activity"]] +
      ["2:" + server_messages["position"], "2:" + server_messages["job_acceptance"], "2:" + server_messages["login_subscription"]]))


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", compression) as z:
        for name, data in entries:
            z.writestr(name, data)
    return b.getvalue()


small = zip_bytes([("Assets/json/solar_system.json", '{"planets":[]}'), ("Assets/rocket", b"\x89PNG\r\n\x1a\n")])
write("fuzz_extract_assets", "small", small)
write("fuzz_extract_assets", "stored", zip_bytes([("Assets/a", "a"), ("Assets/sub/", ""), ("Assets/sub/b", "b")],
                                                 zipfile.ZIP_STORED))
write("fuzz_extract_assets", "traversal", zip_bytes([("../escape", "x"), ("/abs", "y"), ("Assets/../../z", "z")]))
write("fuzz_extract_assets", "no_assets_folder", zip_bytes([("other/file", "x")]))
write("fuzz_extract_assets", "empty_zip", zip_bytes([]))
write("fuzz_extract_assets", "truncated", small[: len(small) // 2])
bad_crc = bytearray(small)
bad_crc[20] ^= 0xFF
write("fuzz_extract_assets", "bad_crc", bytes(bad_crc))
if len(sys.argv) > 1:  # the real archive, only its small files so the corpus stays small
    with zipfile.ZipFile(sys.argv[1]) as z:
        keep = [(i.filename, z.read(i)) for i in z.infolist() if i.file_size < 16000]
    write("fuzz_extract_assets", "real_small_files", zip_bytes(keep))
