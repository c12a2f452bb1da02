// The chat page the program carries for its AI window. It runs framed on an
// origin of its own and reaches the program only through window messages.
import { createApp } from 'vue'
import '../src/styles/main.css'
import ChatApp from './ChatApp.vue'

createApp(ChatApp).mount('#chat')
