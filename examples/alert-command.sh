#!/bin/sh
# A sample alert command for pingarnya.ini's [alerts] command: Pingarnya runs it for each alert,
# without a shell, as
#   alert-command.sh NAME ADDRESS STATUS TIME
# (STATUS is Error or Connect; TIME is the time of the change as the grid shows it), with the
# same values in PINGARNYA_NAME, PINGARNYA_ADDRESS, PINGARNYA_STATUS and PINGARNYA_SINCE. It
# gets 30 seconds, then is ended. Copy it, keep what you want, and point command at the copy.
name=$1 address=$2 status=$3 since=$4

# A desktop notification of its own (libnotify-bin's notify-send).
if command -v notify-send >/dev/null 2>&1; then
  notify-send --app-name=Pingarnya "$name: $status" "$address, $since"
fi

# A chat webhook: set WEBHOOK_URL (Slack, Mattermost and Rocket.Chat take this JSON).
if [ -n "${WEBHOOK_URL:-}" ] && command -v curl >/dev/null 2>&1; then
  text=$(printf '%s: %s (%s, %s)' "$name" "$status" "$address" "$since" | sed 's/\\/\\\\/g; s/"/\\"/g')
  curl --silent --show-error --max-time 20 -H 'Content-Type: application/json' \
       -d "{\"text\": \"$text\"}" "$WEBHOOK_URL" >/dev/null
fi
